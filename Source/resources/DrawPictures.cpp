/*
    Draws the project's own pictures at build time:

      draw_pictures <icon font .ttf> <output folder>

    writes the five pictures of the song-manager skin, which the build embeds in the
    program (gui/look_and_feel/SMImages.h), and the pictures of the resource archive:
    the two module pictures (the icon font's piano-roll and graph glyphs), the
    title row's logo, the about box's picture and the freeze button's snowflakes.

    The skin is dark brushed metal: every surface is a grey with fine horizontal
    streaks whose pattern repeats across the width of the surface's tile, so that
    pictures repeated side by side show no seam.
*/

#include "gui/look_and_feel/SMImages.h"

#include "WritePng.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <vector>

namespace
{
    using juce::Colour;

    /** Brightness offsets in -1 .. 1 for the streaks of brushed metal, repeating every
        `period` columns: mostly one value per row (the streaks), varied a little and
        smoothly along the row. The same seed always gives the same pattern. */
    class BrushedMetal
    {
    public:
        BrushedMetal (int periodInColumns, int numRows, juce::uint32 seed)
            : period (periodInColumns), offsets ((size_t) (periodInColumns * numRows))
        {
            juce::Random random ((juce::int64) seed);

            for (int y = 0; y < numRows; ++y)
            {
                const float streak = random.nextFloat() * 2.0f - 1.0f;
                std::vector<float> grain ((size_t) period);

                for (auto& g : grain)
                    g = random.nextFloat() * 2.0f - 1.0f;

                // The grain is smoothed around the period's wrap, so that the last column
                // runs on into the first.
                for (int x = 0; x < period; ++x)
                {
                    float sum = 0.0f;

                    for (int d = -2; d <= 2; ++d)
                        sum += grain[(size_t) ((x + d + period) % period)];

                    offsets[(size_t) (y * period + x)] = 0.7f * streak + 0.3f * sum / 5.0f;
                }
            }
        }

        float at (int x, int y) const
        {
            return offsets[(size_t) (y * period + x % period)];
        }

    private:
        const int period;
        std::vector<float> offsets;
    };

    Colour shade (Colour colour, float offset, float depth)
    {
        const auto change = [offset, depth] (juce::uint8 channel)
        {
            return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (channel + offset * depth));
        };

        return Colour (change (colour.getRed()), change (colour.getGreen()), change (colour.getBlue()), colour.getAlpha());
    }

    Colour between (Colour from, Colour to, int index, int first, int last)
    {
        return from.interpolatedWith (to, (float) (index - first) / (float) juce::jmax (1, last - first));
    }

    //==============================================================================
    /** The header: the title bar (rows 0 .. 24 in the main window: a dark outer edge,
        a highlight, the bar's gradient and a dark line below it), continued darker
        below, with the four window-button faces on the rows below the bar. */
    class HeaderPicture
    {
    public:
        juce::Image draw() const
        {
            using namespace SMHeaderLayout;

            juce::Image image (juce::Image::RGB, width, height, true);
            const BrushedMetal metal (tileWidth, height, 0x5e11a7);

            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    image.setPixelAt (x, y, pixelAt (x, y, metal));

            juce::Graphics g (image);
            drawFace (g, pressedFaceX, Face::pressed);
            drawFace (g, closeFaceX, Face::close);
            drawFace (g, minimiseFaceX, Face::minimise);
            drawFace (g, maximiseFaceX, Face::maximise);

            return image;
        }

    private:
        enum class Face { pressed, close, minimise, maximise };

        /** The main window's buttons are 19 high and start on this row of its title
            bar (below the 3-pixel border, centred in the 22-pixel bar). */
        static constexpr int firstButtonRow = 5;

        /** The bar's colour on each row, before the streaks. The face cells' rows take
            the colours of the rows the window buttons cover in the main window's title
            bar, so that a face sits on the bar without a visible box. */
        static Colour rowColour (int y)
        {
            using namespace SMHeaderLayout;

            const int lastBarRow = mainTitleBarHeight - 2;

            if (y >= faceY && y < faceY + faceHeight)
                return rowColour (y - faceY + firstButtonRow);

            if (y == 0)                 return Colour (26, 27, 29);
            if (y == 1)                 return Colour (104, 108, 115);
            if (y <= lastBarRow)        return between (Colour (82, 86, 92), Colour (46, 48, 52), y, 2, lastBarRow);
            if (y == lastBarRow + 1)    return Colour (22, 23, 25);

            return between (Colour (42, 44, 47), Colour (32, 34, 37), y, lastBarRow + 2, height - 1);
        }

        static Colour pixelAt (int x, int y, const BrushedMetal& metal)
        {
            using namespace SMHeaderLayout;

            // The edge rows stay crisp; the bar between them is brushed.
            const bool isEdgeRow = y <= 1 || y == mainTitleBarHeight - 1;
            auto colour = isEdgeRow ? rowColour (y) : shade (rowColour (y), metal.at (x, y), 5.0f);

            // Dark outer edges at both ends of the bar, the right one on the end cap.
            if (x == 0 || x == width - 1)
                colour = colour.darker (0.8f);
            else if (x == width - 2)
                colour = colour.darker (0.25f);

            return colour;
        }

        static void drawFace (juce::Graphics& g, int cellX, Face face)
        {
            using namespace SMHeaderLayout;

            const float cx = (float) cellX + faceWidth * 0.5f;
            const float cy = (float) faceY + faceHeight * 0.5f;
            const bool pressed = face == Face::pressed;

            // A dark rim around a round metal button, lit from above; pressed, the
            // button is sunk in and lit from below.
            g.setColour (Colour (16, 17, 19).withAlpha (0.9f));
            g.fillEllipse (cx - 7.5f, cy - 7.5f, 15.0f, 15.0f);

            const auto top = pressed ? Colour (38, 40, 44) : Colour (132, 137, 145);
            const auto bottom = pressed ? Colour (86, 90, 96) : Colour (64, 67, 72);
            g.setGradientFill (juce::ColourGradient (top, cx, cy - 6.5f, bottom, cx, cy + 6.5f, false));
            g.fillEllipse (cx - 6.5f, cy - 6.5f, 13.0f, 13.0f);

            if (pressed)
                return;

            g.setColour (juce::Colours::white.withAlpha (0.3f));
            g.fillEllipse (cx - 4.0f, cy - 5.5f, 8.0f, 4.0f);

            g.setColour (Colour (24, 25, 27).withAlpha (0.85f));

            switch (face)
            {
                case Face::close:
                    g.drawLine (cx - 3.0f, cy - 3.0f, cx + 3.0f, cy + 3.0f, 1.7f);
                    g.drawLine (cx - 3.0f, cy + 3.0f, cx + 3.0f, cy - 3.0f, 1.7f);
                    break;

                case Face::maximise:
                    g.drawLine (cx, cy - 3.5f, cx, cy + 3.5f, 1.8f);
                    g.drawLine (cx - 3.5f, cy, cx + 3.5f, cy, 1.8f);
                    break;

                case Face::minimise:
                    g.drawLine (cx - 3.5f, cy, cx + 3.5f, cy, 1.8f);
                    break;

                case Face::pressed:
                    break;
            }
        }
    };

    //==============================================================================
    /** Four rounded metal buttons, each with a light arrow pointing its way. */
    juce::Image drawScrollbarButtons()
    {
        using namespace SMScrollbarButtonsLayout;

        juce::Image image (juce::Image::ARGB, cellSize * numCells, cellSize, true);
        juce::Graphics g (image);

        const float size = (float) cellSize;
        const float centre = size * 0.5f;

        juce::Path upArrow;
        upArrow.addTriangle (centre, 3.5f, centre + 3.5f, 8.5f, centre - 3.5f, 8.5f);

        for (int direction = 0; direction < numCells; ++direction)
        {
            const float left = (float) (direction * cellSize);

            g.setGradientFill (juce::ColourGradient (Colour (98, 102, 108), 0.0f, 1.0f,
                                                     Colour (56, 59, 64), 0.0f, size - 1.0f, false));
            g.fillRoundedRectangle (left + 0.5f, 0.5f, size - 1.0f, size - 1.0f, 2.0f);

            g.setColour (Colour (22, 23, 25));
            g.drawRoundedRectangle (left + 0.5f, 0.5f, size - 1.0f, size - 1.0f, 2.0f, 1.0f);

            g.setColour (Colour (204, 204, 204));
            g.fillPath (upArrow, juce::AffineTransform::rotation (direction * juce::MathConstants<float>::halfPi, centre, centre)
                                     .translated (left, 0.0f));
        }

        return image;
    }

    /** Brushed metal of one grey, with no gradient: the tile repeats both ways. */
    juce::Image drawBackgroundTile()
    {
        const int size = SMPictureSizes::backgroundTile;

        juce::Image image (juce::Image::ARGB, size, size, true);
        const BrushedMetal metal (size, size, 0x7a11e);

        // The streaks of the last row run on into the first, as they do along a row.
        for (int y = 0; y < size; ++y)
        {
            const int nextRow = (y + 1) % size;

            for (int x = 0; x < size; ++x)
            {
                const float offset = 0.75f * metal.at (x, y) + 0.25f * metal.at (x, nextRow);
                image.setPixelAt (x, y, shade (Colour (62, 65, 70), offset, 6.0f));
            }
        }

        return image;
    }

    /** A folder: a tab behind the top left of a body lit from above. */
    juce::Image drawFolderIcon()
    {
        juce::Image image (juce::Image::ARGB, SMPictureSizes::folderIconWidth, SMPictureSizes::folderIconHeight, true);
        juce::Graphics g (image);

        const auto outline = Colour (112, 90, 46);

        g.setColour (Colour (188, 162, 100));
        g.fillRoundedRectangle (0.5f, 0.5f, 5.0f, 3.0f, 1.0f);
        g.setColour (outline);
        g.drawRoundedRectangle (0.5f, 0.5f, 5.0f, 3.0f, 1.0f, 1.0f);

        g.setGradientFill (juce::ColourGradient (Colour (226, 200, 132), 0.0f, 3.0f, Colour (178, 150, 86), 0.0f, 10.0f, false));
        g.fillRoundedRectangle (0.5f, 2.5f, 11.0f, 8.0f, 1.0f);
        g.setColour (outline);
        g.drawRoundedRectangle (0.5f, 2.5f, 11.0f, 8.0f, 1.0f, 1.0f);

        return image;
    }

    /** A page with its top right corner folded over and three lines of text. */
    juce::Image drawDocumentIcon()
    {
        juce::Image image (juce::Image::ARGB, SMPictureSizes::documentIconWidth, SMPictureSizes::documentIconHeight, true);
        juce::Graphics g (image);

        const auto outline = Colour (100, 100, 100);

        juce::Path page;
        page.startNewSubPath (1.5f, 0.5f);
        page.lineTo (7.5f, 0.5f);
        page.lineTo (10.5f, 3.5f);
        page.lineTo (10.5f, 12.5f);
        page.lineTo (1.5f, 12.5f);
        page.closeSubPath();

        g.setColour (Colour (236, 236, 236));
        g.fillPath (page);
        g.setColour (outline);
        g.strokePath (page, juce::PathStrokeType (1.0f));

        juce::Path fold;
        fold.addTriangle (7.5f, 0.5f, 7.5f, 3.5f, 10.5f, 3.5f);
        g.setColour (Colour (198, 198, 198));
        g.fillPath (fold);
        g.setColour (outline);
        g.strokePath (fold, juce::PathStrokeType (1.0f));

        g.setColour (Colour (150, 150, 150));

        for (int y : { 6, 8, 10 })
            g.fillRect (3, y, 6, 1);

        return image;
    }

    /** A glyph of the icon font as the graph view shows it: a dark copy one pixel
        above a light one. */
    juce::Image drawIconGlyph (const juce::Typeface::Ptr& iconFont, const juce::String& character)
    {
        constexpr int size = 26;

        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        g.setFont (juce::Font (iconFont).withHeight ((float) size));

        g.setColour (Colour (16, 16, 16).withAlpha (0.9f));
        g.drawText (character, 0, 0, size, size - 1, juce::Justification::centred, false);

        g.setColour (Colour (200, 200, 200));
        g.drawText (character, 0, 1, size, size - 1, juce::Justification::centred, false);

        return image;
    }

    /** Three rising bars of a level meter on a rounded plate: the logo at the left of the
        title row, which shows it at most 27 x 18. */
    juce::Image drawLogo()
    {
        juce::Image image (juce::Image::ARGB, 24, 16, true);
        juce::Graphics g (image);

        g.setColour (Colour (70, 74, 76));
        g.fillRoundedRectangle (0.5f, 0.5f, 23.0f, 15.0f, 3.0f);
        g.setColour (Colour (24, 24, 24));
        g.drawRoundedRectangle (0.5f, 0.5f, 23.0f, 15.0f, 3.0f, 1.0f);

        const Colour bars[] = { Colour (120, 200, 120), Colour (200, 200, 110), Colour (230, 130, 90) };

        for (int i = 0; i < 3; ++i)
        {
            const float height = 4.0f + 3.0f * (float) i;
            g.setColour (bars[i]);
            g.fillRect (4.0f + 6.0f * (float) i, 13.0f - height, 4.0f, height);
        }

        return image;
    }

    /** The about box's picture: a dark plate with a soft light from the top and the logo's
        bars large in the upper part; the version line is drawn over its middle. */
    juce::Image drawAboutBox()
    {
        constexpr int width = 400, height = 240;

        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);

        g.setGradientFill (juce::ColourGradient (Colour (78, 82, 84), 0.0f, 0.0f,
                                                 Colour (34, 36, 37), 0.0f, (float) height, false));
        g.fillAll();

        const BrushedMetal metal (width, height, 0x2b0a);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, shade (image.getPixelAt (x, y), metal.at (x, y), 6.0f));

        const Colour bars[] = { Colour (120, 200, 120), Colour (200, 200, 110), Colour (230, 130, 90) };

        for (int i = 0; i < 3; ++i)
        {
            const float barHeight = 24.0f + 14.0f * (float) i;
            g.setColour (bars[i].withAlpha (0.9f));
            g.fillRoundedRectangle (164.0f + 26.0f * (float) i, 76.0f - barHeight, 18.0f, barHeight, 3.0f);
        }

        g.setColour (Colour (20, 20, 20));
        g.drawRect (0, 0, width, height, 1);
        return image;
    }

    /** A six-armed snowflake, each arm with a pair of twigs, in one colour. */
    juce::Image drawSnowflake (Colour colour)
    {
        constexpr int size = 16;
        constexpr float centre = size / 2.0f, arm = 6.5f, twigAt = 4.0f, twig = 2.2f;

        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        g.setColour (colour);

        for (int i = 0; i < 6; ++i)
        {
            const auto angle = juce::MathConstants<float>::pi / 3.0f * (float) i;
            const juce::Point<float> direction (std::sin (angle), -std::cos (angle));
            const auto at = [&] (float distance) { return juce::Point<float> (centre, centre) + direction * distance; };

            g.drawLine ({ at (0.0f), at (arm) }, 1.4f);

            for (float side : { -1.0f, 1.0f })
            {
                const auto twigAngle = angle + side * juce::MathConstants<float>::pi / 4.0f;
                const juce::Point<float> twigDirection (std::sin (twigAngle), -std::cos (twigAngle));
                g.drawLine ({ at (twigAt), at (twigAt) + twigDirection * twig }, 1.0f);
            }
        }

        return image;
    }
}

//==============================================================================
int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: draw_pictures <icon font .ttf> <output folder>\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;

    const juce::File fontFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    juce::MemoryBlock fontBytes;

    if (! fontFile.loadFileAsData (fontBytes) || fontBytes.isEmpty())
    {
        std::cerr << "draw_pictures: cannot read the icon font " << fontFile.getFullPathName() << "\n";
        return 1;
    }

    const auto iconFont = juce::Typeface::createSystemTypefaceFor (fontBytes.getData(), fontBytes.getSize());

    if (iconFont == nullptr || ! folder.createDirectory())
    {
        std::cerr << "draw_pictures: no icon font or no output folder\n";
        return 1;
    }

    const std::pair<const char*, juce::Image> pictures[] =
    {
        { "smheader.png",               HeaderPicture().draw() },
        { "smscrollbarbuttons.png",     drawScrollbarButtons() },
        { "smbackgroundtiledimage.png", drawBackgroundTile() },
        { "fbfoldericon.png",           drawFolderIcon() },
        { "fbdocumentfileicon.png",     drawDocumentIcon() },
        { "PianorollPNG.png",           drawIconGlyph (iconFont, "1") },
        { "GraphModulePNG.png",         drawIconGlyph (iconFont, "0") },
        { "logo.png",                   drawLogo() },
        { "about_box.png",              drawAboutBox() },
        // The freeze button's colours, lit and unlit.
        { "snowflake_on.png",           drawSnowflake (Colour (0xff8fd3ff)) },
        { "snowflake_off.png",          drawSnowflake (Colour (0xff5a5a5a)) },
    };

    for (auto& [name, image] : pictures)
    {
        if (! buildresources::writePng (image, folder.getChildFile (name)))
        {
            std::cerr << "draw_pictures: cannot write " << name << "\n";
            return 1;
        }
    }

    return 0;
}
