/*
    Draws the mouse cursors' pictures at build time:

      draw_cursors <output folder>

    writes the eighteen PNG pictures of the cursor table (gui/mousecursors), which the
    build packs into the resource archive under their own names.

    Every picture is white (or coloured) shapes with a black outline on a transparent
    ground, so that it shows on light and dark surfaces alike, and is drawn so that
    its hot spot in the cursor table lies on the point it aims with: the tip of a
    pencil, knife or pipette, the centre of a move or resize arrow. An X server
    refuses a cursor whose hot spot lies outside its picture, so every picture is
    large enough to hold it. The "NoQ" variants (no quantising) add a small tilde.
*/

#include "WritePng.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>

namespace
{
    using juce::Colour;
    using juce::Path;

    const Colour outlineColour (0xff000000);
    const Colour fillColour (0xffffffff);

    constexpr float quarterTurn = juce::MathConstants<float>::halfPi;
    constexpr float eighthTurn = juce::MathConstants<float>::pi / 4.0f;

    /** A closed polygon through these points. */
    Path polygon (std::initializer_list<juce::Point<float>> points)
    {
        Path path;
        bool first = true;

        for (auto& point : points)
        {
            if (first)
                path.startNewSubPath (point);
            else
                path.lineTo (point);

            first = false;
        }

        path.closeSubPath();
        return path;
    }

    void fillAndOutline (juce::Graphics& g, const Path& path, Colour fill, const juce::AffineTransform& transform = {})
    {
        g.setColour (fill);
        g.fillPath (path, transform);
        g.setColour (outlineColour);
        g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered), transform);
    }

    /** The mark of the pictures that do not snap to the grid: a tilde about 7 x 4
        pixels from (x, y), black on a white halo. */
    void drawNoQuantiseMark (juce::Graphics& g, float x, float y)
    {
        Path tilde;
        tilde.startNewSubPath (x + 0.5f, y + 2.8f);
        tilde.quadraticTo (x + 2.0f, y + 0.2f, x + 3.6f, y + 2.0f);
        tilde.quadraticTo (x + 5.2f, y + 3.8f, x + 6.7f, y + 1.2f);

        g.setColour (fillColour);
        g.strokePath (tilde, juce::PathStrokeType (3.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (outlineColour);
        g.strokePath (tilde, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    /** The arrow pointer, its tip on pixel (0, 0). */
    Path pointerArrow()
    {
        return polygon ({ { 0.5f, 0.5f }, { 0.5f, 15.5f }, { 4.3f, 11.8f }, { 7.0f, 18.0f }, { 9.4f, 17.0f },
                          { 6.8f, 10.8f }, { 11.5f, 10.8f } });
    }

    /** An arrow along x with a head at both ends, centred on (0, 0). Drawn about a
        pixel's centre, whole-number sizes put the outline on whole pixels. */
    Path doubleArrow (float halfLength, float headHalfWidth, float headLength, float shaftHalfWidth)
    {
        const float r = halfLength, h = headHalfWidth, l = headLength, a = shaftHalfWidth;

        return polygon ({ { -r, 0.0f }, { -r + l, -h }, { -r + l, -a }, { r - l, -a }, { r - l, -h }, { r, 0.0f },
                          { r - l, h }, { r - l, a }, { -r + l, a }, { -r + l, h } });
    }

    //==============================================================================
    /** A crayon lying along the diagonal, its graphite tip on pixel (0, 0). */
    juce::Image drawCrayon (bool withNoQuantiseMark)
    {
        juce::Image image (juce::Image::ARGB, 16, 16, true);
        juce::Graphics g (image);

        // Drawn along x from the tip at the origin, then turned down the diagonal.
        const auto toDiagonal = juce::AffineTransform::rotation (eighthTurn).translated (0.6f, 0.6f);

        const Path whole = polygon ({ { 0.0f, 0.0f }, { 5.0f, -3.0f }, { 18.0f, -3.0f }, { 18.0f, 3.0f }, { 5.0f, 3.0f } });
        fillAndOutline (g, whole, Colour (240, 176, 48), toDiagonal);

        g.setColour (Colour (245, 222, 179));
        g.fillPath (polygon ({ { 1.6f, -0.95f }, { 5.0f, -2.5f }, { 5.0f, 2.5f }, { 1.6f, 0.95f } }), toDiagonal);
        g.setColour (Colour (60, 60, 60));
        g.fillPath (polygon ({ { 0.3f, 0.0f }, { 1.8f, -1.0f }, { 1.8f, 1.0f } }), toDiagonal);
        g.setColour (Colour (232, 140, 150));
        g.fillPath (polygon ({ { 15.5f, -2.5f }, { 17.5f, -2.5f }, { 17.5f, 2.5f }, { 15.5f, 2.5f } }), toDiagonal);

        // The outline again over the inner parts.
        g.setColour (outlineColour);
        g.strokePath (whole, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered), toDiagonal);

        if (withNoQuantiseMark)
            drawNoQuantiseMark (g, 0.5f, 11.0f);

        return image;
    }

    /** The arrow pointer with a red cross. */
    juce::Image drawDelete()
    {
        juce::Image image (juce::Image::ARGB, 20, 20, true);
        juce::Graphics g (image);

        fillAndOutline (g, pointerArrow(), fillColour);

        const juce::Rectangle<float> badge (12.5f, 12.5f, 7.0f, 7.0f);
        g.setColour (Colour (208, 32, 32));
        g.fillEllipse (badge);
        g.setColour (outlineColour);
        g.drawEllipse (badge, 1.0f);

        g.setColour (fillColour);
        g.drawLine (14.5f, 14.5f, 17.5f, 17.5f, 1.4f);
        g.drawLine (14.5f, 17.5f, 17.5f, 14.5f, 1.4f);

        return image;
    }

    /** The arrow pointer with a plus in a box. */
    juce::Image drawCopy()
    {
        juce::Image image (juce::Image::ARGB, 20, 20, true);
        juce::Graphics g (image);

        fillAndOutline (g, pointerArrow(), fillColour);

        const juce::Rectangle<float> badge (11.5f, 11.5f, 8.0f, 8.0f);
        g.setColour (fillColour);
        g.fillRect (badge);
        g.setColour (outlineColour);
        g.drawRect (badge, 1.0f);
        g.fillRect (13.5f, 15.0f, 4.0f, 1.0f);
        g.fillRect (15.0f, 13.5f, 1.0f, 4.0f);

        return image;
    }

    juce::Image drawSelect()
    {
        juce::Image image (juce::Image::ARGB, 13, 20, true);
        juce::Graphics g (image);
        fillAndOutline (g, pointerArrow(), fillColour);
        return image;
    }

    /** Four arrows from the centre pixel (11, 10). */
    juce::Image drawMove (bool withNoQuantiseMark)
    {
        juce::Image image (juce::Image::ARGB, 23, 21, true);
        juce::Graphics g (image);

        const float a = 1.0f, h = 4.0f, l = 4.0f, rx = 11.0f, ry = 10.0f;

        const Path cross = polygon ({ { 0, -ry }, { h, -ry + l }, { a, -ry + l }, { a, -a }, { rx - l, -a }, { rx - l, -h },
                                      { rx, 0 }, { rx - l, h }, { rx - l, a }, { a, a }, { a, ry - l }, { h, ry - l },
                                      { 0, ry }, { -h, ry - l }, { -a, ry - l }, { -a, a }, { -rx + l, a }, { -rx + l, h },
                                      { -rx, 0 }, { -rx + l, -h }, { -rx + l, -a }, { -a, -a }, { -a, -ry + l }, { -h, -ry + l } });

        fillAndOutline (g, cross, fillColour, juce::AffineTransform::translation (11.5f, 10.5f));

        if (withNoQuantiseMark)
            drawNoQuantiseMark (g, 15.0f, 15.5f);

        return image;
    }

    /** A pointing hand, the finger's tip at the top left. */
    juce::Image drawHandPoint()
    {
        juce::Image image (juce::Image::ARGB, 17, 14, true);
        juce::Graphics g (image);

        // Drawn pointing up with the fingertip at the origin, then turned a quarter to the left.
        Path hand;
        hand.startNewSubPath (-1.6f, 1.6f);
        hand.quadraticTo (-1.6f, 0.0f, 0.0f, 0.0f);
        hand.quadraticTo (1.6f, 0.0f, 1.6f, 1.6f);
        hand.lineTo (1.6f, 6.5f);
        hand.lineTo (3.5f, 6.2f);
        hand.quadraticTo (4.8f, 6.2f, 4.8f, 7.5f);
        hand.lineTo (5.2f, 7.0f);
        hand.quadraticTo (6.5f, 7.0f, 6.5f, 8.3f);
        hand.lineTo (6.8f, 8.0f);
        hand.quadraticTo (8.0f, 8.0f, 8.0f, 9.3f);
        hand.lineTo (8.0f, 12.0f);
        hand.quadraticTo (8.0f, 15.0f, 5.0f, 15.0f);
        hand.lineTo (0.0f, 15.0f);
        hand.quadraticTo (-2.0f, 15.0f, -3.0f, 13.0f);
        hand.lineTo (-5.2f, 9.6f);
        hand.quadraticTo (-5.6f, 8.4f, -4.4f, 8.2f);
        hand.quadraticTo (-3.6f, 8.1f, -2.8f, 9.2f);
        hand.lineTo (-1.6f, 10.5f);
        hand.closeSubPath();

        fillAndOutline (g, hand, fillColour, juce::AffineTransform::rotation (-eighthTurn).translated (0.9f, 0.9f));
        return image;
    }

    /** An up-and-down arrow centred on pixel (6, 9); its shaft runs through (7, 13). */
    juce::Image drawUpDownResize()
    {
        juce::Image image (juce::Image::ARGB, 13, 19, true);
        juce::Graphics g (image);

        fillAndOutline (g, doubleArrow (9.0f, 4.0f, 4.0f, 1.0f), fillColour,
                        juce::AffineTransform::rotation (quarterTurn).translated (6.5f, 9.5f));
        return image;
    }

    /** A left-and-right arrow through a thumb's start edge "[", centred on pixel
        (10, 6); the end edge "]" is its mirror image. */
    juce::Image drawEdgeResize (bool isEndEdge, bool withNoQuantiseMark)
    {
        juce::Image image (juce::Image::ARGB, 21, 16, true);

        {
            juce::Graphics g (image);

            fillAndOutline (g, doubleArrow (10.0f, 4.0f, 4.0f, 1.0f), fillColour, juce::AffineTransform::translation (10.5f, 6.5f));
            fillAndOutline (g, polygon ({ { 9.5f, 0.5f }, { 13.5f, 0.5f }, { 13.5f, 2.5f }, { 11.5f, 2.5f }, { 11.5f, 10.5f },
                                          { 13.5f, 10.5f }, { 13.5f, 12.5f }, { 9.5f, 12.5f } }),
                            fillColour);

            if (withNoQuantiseMark)
                drawNoQuantiseMark (g, 0.5f, 11.5f);
        }

        if (! isEndEdge)
            return image;

        // Mirrored about the centre column, which keeps the hot spot where it is.
        juce::Image mirrored (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                mirrored.setPixelAt (image.getWidth() - 1 - x, y, image.getPixelAt (x, y));

        return mirrored;
    }

    /** A long left-and-right arrow across a divider, centred on pixel (15, 10). */
    juce::Image drawLeftRightResize()
    {
        juce::Image image (juce::Image::ARGB, 31, 21, true);
        juce::Graphics g (image);

        fillAndOutline (g, doubleArrow (15.0f, 6.0f, 6.0f, 2.0f), fillColour, juce::AffineTransform::translation (15.5f, 10.5f));

        const juce::Rectangle<float> divider (14.0f, 1.0f, 3.0f, 19.0f);
        g.setColour (fillColour);
        g.fillRect (divider);
        g.setColour (outlineColour);
        g.drawRect (divider, 1.0f);

        return image;
    }

    /** A paint brush whose bristles end on pixel (3, 13). */
    juce::Image drawBrush()
    {
        juce::Image image (juce::Image::ARGB, 16, 16, true);
        juce::Graphics g (image);

        // Drawn along x from the bristles' tip at the origin, then turned up the diagonal.
        const auto toDiagonal = juce::AffineTransform::rotation (-eighthTurn).translated (3.5f, 13.5f);

        Path bristles;
        bristles.startNewSubPath (0.0f, 0.0f);
        bristles.quadraticTo (1.0f, -2.6f, 5.0f, -2.4f);
        bristles.lineTo (5.0f, 2.4f);
        bristles.quadraticTo (1.0f, 2.6f, 0.0f, 0.0f);
        bristles.closeSubPath();

        fillAndOutline (g, polygon ({ { 7.0f, -1.4f }, { 16.0f, -1.0f }, { 16.0f, 1.0f }, { 7.0f, 1.4f } }), Colour (176, 112, 60), toDiagonal);
        fillAndOutline (g, polygon ({ { 5.0f, -2.4f }, { 7.5f, -2.0f }, { 7.5f, 2.0f }, { 5.0f, 2.4f } }), Colour (190, 190, 196), toDiagonal);
        fillAndOutline (g, bristles, Colour (70, 90, 200), toDiagonal);

        return image;
    }

    /** A knife whose point is on pixel (0, 0). */
    juce::Image drawSlice (bool withNoQuantiseMark)
    {
        juce::Image image (juce::Image::ARGB, 16, 16, true);
        juce::Graphics g (image);

        const auto toDiagonal = juce::AffineTransform::rotation (eighthTurn).translated (0.6f, 0.6f);

        Path blade;
        blade.startNewSubPath (0.0f, 0.0f);
        blade.lineTo (11.0f, -2.2f);
        blade.lineTo (11.0f, 2.6f);
        blade.quadraticTo (4.5f, 2.6f, 0.0f, 0.0f);
        blade.closeSubPath();

        fillAndOutline (g, polygon ({ { 12.0f, -2.0f }, { 18.0f, -2.0f }, { 18.0f, 2.0f }, { 12.0f, 2.0f } }), Colour (96, 60, 32), toDiagonal);
        fillAndOutline (g, polygon ({ { 11.0f, -2.8f }, { 12.2f, -2.8f }, { 12.2f, 2.8f }, { 11.0f, 2.8f } }), Colour (150, 150, 156), toDiagonal);
        fillAndOutline (g, blade, Colour (228, 232, 238), toDiagonal);

        if (withNoQuantiseMark)
            drawNoQuantiseMark (g, 0.5f, 11.0f);

        return image;
    }

    /** A pipette whose tip is on pixel (0, 15). */
    juce::Image drawPipette()
    {
        juce::Image image (juce::Image::ARGB, 16, 16, true);
        juce::Graphics g (image);

        const auto toDiagonal = juce::AffineTransform::rotation (-eighthTurn).translated (0.6f, 15.4f);

        Path bulb;
        bulb.addRoundedRectangle (13.0f, -2.6f, 6.0f, 5.2f, 2.2f);

        fillAndOutline (g, polygon ({ { 0.0f, -0.6f }, { 3.0f, -1.6f }, { 12.0f, -1.6f }, { 12.0f, 1.6f }, { 3.0f, 1.6f }, { 0.0f, 0.6f } }),
                        Colour (200, 228, 244), toDiagonal);
        g.setColour (Colour (40, 110, 200));
        g.fillPath (polygon ({ { 1.0f, -0.5f }, { 7.0f, -0.5f }, { 7.0f, 0.5f }, { 1.0f, 0.5f } }), toDiagonal);
        fillAndOutline (g, bulb, Colour (60, 60, 64), toDiagonal);
        fillAndOutline (g, polygon ({ { 11.8f, -2.4f }, { 13.2f, -2.4f }, { 13.2f, 2.4f }, { 11.8f, 2.4f } }), Colour (150, 150, 156), toDiagonal);

        return image;
    }
}

//==============================================================================
int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: draw_cursors <output folder>\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (! folder.createDirectory())
    {
        std::cerr << "draw_cursors: cannot make " << folder.getFullPathName() << "\n";
        return 1;
    }

    const std::pair<const char*, std::function<juce::Image()>> pictures[] =
    {
        { "Crayon.png",             [] { return drawCrayon (false); } },
        { "CrayonNoQ.png",          [] { return drawCrayon (true); } },
        { "Delete.png",             drawDelete },
        { "Move.png",               [] { return drawMove (false); } },
        { "MoveNoQ.png",            [] { return drawMove (true); } },
        { "Hand_Point.png",         drawHandPoint },
        { "UpDownResize.png",       drawUpDownResize },
        { "LeftResize.png",         [] { return drawEdgeResize (false, false); } },
        { "LeftResizeNoQ.png",      [] { return drawEdgeResize (false, true); } },
        { "RightResize.png",        [] { return drawEdgeResize (true, false); } },
        { "RightResizeNoQ.png",     [] { return drawEdgeResize (true, true); } },
        { "Select.png",             drawSelect },
        { "LeftRightResize.png",    drawLeftRightResize },
        { "Brush.png",              drawBrush },
        { "Copy.png",               drawCopy },
        { "Slice.png",              [] { return drawSlice (false); } },
        { "SliceNoQ.png",           [] { return drawSlice (true); } },
        { "Pipette.png",            drawPipette },
    };

    for (auto& [name, draw] : pictures)
    {
        if (! buildresources::writePng (draw(), folder.getChildFile (name)))
        {
            std::cerr << "draw_cursors: cannot write " << name << "\n";
            return 1;
        }
    }

    return 0;
}
