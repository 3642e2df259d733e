// What the graph view puts on screen: module pictures with their activity LED, pins as
// dots, the graph's own nodes, connections as flowing curves whose thickness follows the
// signal, the gain arc, the hovered pin's label, the delay box, the connection being
// drawn and the rubber band. Module bodies are pictures (ModuleImages.h) blitted as they
// are; only connections, dots, nodes and texts are drawn per frame.

#include "audio/audiograph/AudioGraphView.h"

#include "audio/audiograph/ModuleBox.h"
#include "gui/OxRenderer/Source/OxRenderer/Agg2D.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"

#include <cmath>

namespace
{
    // drawModulePins numbers pins in this order, while getPinPosition for a pin counts through the
    // numeric media type values. The two orders must agree, or connections would end beside the
    // dots they belong to.
    constexpr VOXE::MediaType mediaTypes[] = { VOXE::Audio, VOXE::Events, VOXE::Automation };
    constexpr VOXE::Direction directions[] = { VOXE::In, VOXE::Out };

    constexpr float connectionWidth = 2.0f;
    // Reached at a level of 0.16, since the band is 50 pixels wide per unit of level. Louder
    // signals look the same.
    constexpr float maxLevelBandWidth = 8.0f;
    constexpr float modulePinSize = 8.0f, hoveredPinSize = 11.2f;
    constexpr float pinDotRadiusFactor = 0.575f;
    constexpr float gainArcSize = 9.0f;
    // 20 steps of 0.05 make one full cycle of the arrow heads.
    constexpr float animationStep = 0.05f;
    constexpr float silentLevel = 0.02f;

    // The gain arc: 315 degrees opening downwards, from 11 pi / 8 round over the top.
    constexpr float arcStartAngle = 4.3196902f;
    constexpr float arcEndAngle = -1.1780972f;
    // Seven quarters of pi, the distance from arcStartAngle down to arcEndAngle, so a gain of 1
    // lands exactly on the end of the track. The three angles have to be changed together.
    constexpr float arcSweepPerGain = 5.4977875f;

    /** Beyond this, coordinates are damage from a file rather than a place on any canvas;
        the rasteriser works in integers and is not given them. */
    constexpr float maxDrawableCoordinate = 1.0e6f;

    // Written as "within the limit" so that a coordinate that is no number fails the comparison
    // and is rejected along with infinities and huge values.
    bool isDrawable (float v) noexcept                      { return std::abs (v) <= maxDrawableCoordinate; }
    bool isDrawable (juce::Point<float> p) noexcept         { return isDrawable (p.x) && isDrawable (p.y); }
    bool isDrawable (juce::Rectangle<float> r) noexcept
    {
        // Position and size are tested separately, so the far edge may lie at up to twice the
        // limit, which still fits an int comfortably.
        return isDrawable (r.getPosition()) && isDrawable (r.getWidth()) && isDrawable (r.getHeight());
    }

    juce::Rectangle<float> boundsOf (const VOXE::GraphObject& object) noexcept
    {
        float x, y, w, h;
        object.getBounds (x, y, w, h);
        return { x, y, w, h };
    }

    // Casting the pointer gives null when the graphics context belongs to another renderer.
    // Callers test for that before they reach for the Agg2D object or blit a picture.
    OxRenderer* rendererOf (juce::Graphics& g) noexcept
    {
        return dynamic_cast<OxRenderer*> (&g.getInternalContext());
    }

    void setLineColour (Agg2D& agg, juce::Colour c)     { agg.lineColor (c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha()); }
    void setFillColour (Agg2D& agg, juce::Colour c)     { agg.fillColor (c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha()); }

    /** Calls f for each outgoing connection of a pin or a module, in order. */
    template <typename Owner, typename Function>
    void forEachOutgoing (const Owner& owner, Function&& f)
    {
        auto** connections = owner.getConnections (VOXE::Out);
        const auto count = owner.getNumConnections (VOXE::Out);

        // The list and its length are read once, before the loop, so f must not add or remove
        // connections of this owner.
        for (unsigned i = 0; i < count; ++i)
            f (connections[i]);
    }

    /** Calls f for each pin of the module of that direction, over audio, events and
        automation in list order. */
    template <typename Function>
    void forEachPin (const VOXE::Module& module, VOXE::Direction direction, Function&& f)
    {
        for (auto type : mediaTypes)
        {
            auto** pins = module.getPins (direction, type);
            const auto count = module.getNumPins (direction, type);

            for (unsigned i = 0; i < count; ++i)
                f (pins[i]);
        }
    }

    juce::String samplesText (const char* what, juce::uint32 samples)
    {
        return juce::String (what) + juce::String (samples) + "samples";
    }
}

//==============================================================================
juce::Colour getPinColourForMediaType (VOXE::MediaType type) noexcept
{
    switch (type)
    {
        case VOXE::Audio:   return juce::Colour (0xffffcc20);
        case VOXE::Events:  return juce::Colour (0xff20f0c0);
        default:            return juce::Colour (0xff9f0000);
    }
}

juce::Colour AudioGraphView::getConnectionColour (VOXE::MediaType type, float multiplier) noexcept
{
    const auto colour = getPinColourForMediaType (type);

    if (type != VOXE::Audio)
        return colour;

    // A gain that is no number is shaded as silence.
    const float gain = multiplier == multiplier ? juce::jlimit (0.0f, 1.0f, multiplier) : 0.0f;
    return colour.darker ((1.0f - gain) * 0.5f);
}

// Fades arrows in with the distance: nothing up to 20 pixels, then 8 more for each whole pixel, so
// 36 gives 16 * 8 = 128, and 255 from 52 on.
int AudioGraphView::getArrowAlphaFactor (float distanceToEnd) noexcept
{
    // The negated comparison also sends a distance that is no number here, before it could reach
    // the cast to int.
    if (! (distanceToEnd > 20.0f))
        return 0;

    if (distanceToEnd >= 52.0f)
        return 255;

    return (int) (distanceToEnd - 20.0f) * 8;
}

//==============================================================================
void AudioGraphView::paint (juce::Graphics& g)
{
    auto* renderer = rendererOf (g);
    // Has to come before the drawing below, which follows the hovered pin, module and connection
    // pointers after no more than a null check.
    forgetObjectsNoLongerShown();

    if (renderer == nullptr || audioGraph == nullptr)
    {
        // The tick is used up even when nothing can be drawn, so it does not linger and move the
        // arrows in some later paint.
        animationTick = false;
        return;
    }

    auto& agg = renderer->getAgg2D();

    // Drawn ahead of the graph, so modules and connections lie over the rubber band's outline.
    if (dragMode == modeRubberBand)
    {
        g.setColour (juce::Colours::white);
        g.drawRect (getMouseSelectionRect(), 1.0f);
    }

    drawGraph (g, agg, audioGraph);

    // Without a drag a hovered pin qualifies as it is. During a drag it must also be accepted by
    // canConnectPins, whose last argument is true when a new connection is drawn and false when an
    // existing one is being moved. The result decides both the highlight and whether the dragged
    // end snaps.
    const bool hoveredPinConnects = hoveredPin != nullptr
                                     && (dragSourcePin == nullptr
                                         || canConnectPins (hoveredPin, dragSourcePin, connectionBeingMoved == nullptr));

    if (hoveredPinConnects)
    {
        const auto p = getPinPosition (hoveredPin);
        const bool isNode = hoveredPin->getParentModule() == audioGraph;

        // The larger dot goes over the normal one drawGraph has already drawn. The graph's own
        // nodes keep their usual look and only get the label.
        if (! isNode)
            drawModulePin (g, agg, p, hoveredPin->getMediaType(), hoveredPinSize);

        const auto& name = hoveredPin->getName();

        if (name.isNotEmpty() && isDrawable (p))
        {
            // Labels go on the side away from the pin's connections.
            const bool onTheLeft = (hoveredPin->getDirection() == VOXE::In) != isNode;
            const juce::Font font;
            const int width = font.getStringWidth (name);
            const int y = (int) (p.y - 8.0f);
            const int x = onTheLeft ? (int) p.x - width - 8 : (int) p.x + 8;

            g.setFont (font);
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.fillRect (x - 1, y, width + 2, 16);
            g.setColour (juce::Colour (0xffffff00));
            g.drawText (name, x - 1, y, width + 2, 16, juce::Justification::centred, false);
        }
    }

    // Guards the casts below: converting a float outside the range of int is undefined in C++.
    if (isDrawable (mousePosition))
    {
        const int x = (int) mousePosition.x, y = (int) mousePosition.y;
        g.setFont (juce::Font());

        // A hovered module takes precedence: the connection's delay shows only when no module is
        // hovered.
        if (hoveredModule != nullptr)
        {
            g.setColour (juce::Colour (0x80000000));
            g.fillRect (x, y, 170, 40);
            g.setColour (juce::Colours::white);
            g.drawText (samplesText ("module delay: ", (juce::uint32) hoveredModule->getDelay()),
                        x + 4, y, 300, 20, juce::Justification::centredLeft, false);
            g.drawText (samplesText ("accumulated delay: ", (juce::uint32) hoveredModule->getAccumulatedDelay()),
                        x + 4, y + 20, 300, 20, juce::Justification::centredLeft, false);
        }
        else if (hoveredConnection != nullptr)
        {
            g.setColour (juce::Colour (0x80000000));
            g.fillRect (x, y, 170, 20);
            g.setColour (juce::Colours::white);
            g.drawText (samplesText ("connection delay: ", hoveredConnection->getDelay()),
                        x + 4, y, 170, 20, juce::Justification::centredLeft, false);
        }
    }

    if (dragMode == modeConnect)
    {
        // The free end jumps to the hovered pin as soon as a connection there is possible, which
        // shows the user where it would attach. Otherwise it follows the mouse.
        const auto freeEnd = hoveredPinConnects ? getPinPosition (hoveredPin) : dragCurrentPosition;
        // The free end is passed as the destination, so the arrows run towards it. A band width of
        // 0 leaves out the level band, and the negative gain leaves out the arc.
        drawConnection (agg, freeEnd, dragStartPosition, juce::Colours::white, connectionWidth, juce::Colours::black,
                        0.0f, -1.0f, 0.0f);
    }

    // Cleared after the connections have used it, so repaints between two timer ticks, caused by
    // mouse movement for example, do not speed up the arrows.
    animationTick = false;
}

// Draws just the graph on black, without the label, delay box, rubber band or dragged connection
// that paint adds.
void AudioGraphView::paintForSnapshot (juce::Graphics& g)
{
    auto* renderer = rendererOf (g);

    if (renderer == nullptr)
        return;

    g.fillAll (juce::Colours::black);

    if (audioGraph != nullptr)
        drawGraph (g, renderer->getAgg2D(), audioGraph);
}

void AudioGraphView::paintBackground (juce::Graphics& g)
{
    auto* renderer = rendererOf (g);

    if (renderer == nullptr || backgroundTileWidth <= 0 || backgroundTileHeight <= 0)
        return;

    // Whole tiles back from the view's position, so the texture moves with the view.
    auto tileOffset = [] (int position, int tile) { return -(((-position) % tile + tile) % tile); };
    // The offset lies between minus (tile - 1) and 0. With tiles of 32, a view at -70 gives -6 and
    // one at 10 gives -22. In C++ the remainder of a negative number is negative or zero, which is
    // why a tile is added before the second remainder is taken.
    const int left = tileOffset (getX(), backgroundTileWidth), top = tileOffset (getY(), backgroundTileHeight);
    const int width = backgroundImage.getWidth(), height = backgroundImage.getHeight();

    // An empty picture would leave the steps of the loops below at 0, and they would never end.
    if (width <= 0 || height <= 0)
        return;

    // Shifted back by up to a tile, the picture can fall short of a large editor's far
    // edges: being whole tiles, further copies continue the texture seamlessly.
    const auto area = g.getClipBounds();

    // Counting starts at the tile offset rather than at the clip's edge to keep the texture
    // aligned when only part is repainted. Copies outside the clip are skipped.
    for (int y = top; y < area.getBottom(); y += height)
        for (int x = left; x < area.getRight(); x += width)
            if (area.intersects (juce::Rectangle<int> (x, y, width, height)))
                renderer->drawImageOnRGB (backgroundImage, x, y);
}

//==============================================================================
void AudioGraphView::drawGraph (juce::Graphics& g, Agg2D& agg, VOXE::Graph* graph)
{
    // Connections first, so that nodes and modules lie over their ends.
    for (auto type : mediaTypes)
    {
        // Only the graph's In nodes are asked for outgoing connections here, and the modules
        // follow below. Each connection is thus reached from its source end and drawn once. The
        // one being moved is left out, as paint draws it at the mouse.
        auto** nodes = graph->getPins (VOXE::In, type);

        for (unsigned i = 0; i < graph->getNumPins (VOXE::In, type); ++i)
            forEachOutgoing (*nodes[i], [&] (VOXE::Connection* c) { drawConnection (agg, c, connectionBeingMoved); });
    }

    for (unsigned i = 0; i < graph->getNumModules(); ++i)
        drawModuleConnections (agg, graph->getModule (i), connectionBeingMoved);

    for (auto direction : directions)
        forEachPin (*graph, direction, [&] (VOXE::Pin* node) { drawGraphPin (g, node); });

    // Each module's pins follow its own picture, so where modules overlap, the later one covers
    // both the picture and the pins of the earlier one.
    for (unsigned i = 0; i < graph->getNumModules(); ++i)
    {
        auto* module = graph->getModule (i);
        drawModuleImage (g, module, module == hoveredModule);
        drawModulePins (g, agg, module);
    }
}

void AudioGraphView::drawModuleConnections (Agg2D& agg, VOXE::Module* module, VOXE::Connection* connectionToSkip)
{
    forEachOutgoing (*module, [&] (VOXE::Connection* c) { drawConnection (agg, c, connectionToSkip); });
}

void AudioGraphView::drawConnection (Agg2D& agg, VOXE::Connection* connection, VOXE::Connection* connectionToSkip)
{
    if (connection == connectionToSkip)
        return;

    const auto type = connection->getMediaType();
    const float multiplier = connection->getMultiplier();
    // The gain arc appears only for an audio connection with the mouse over its centre. The value
    // -1 means no arc.
    const float gain = connection == hoveredConnection && mouseOverConnectionCentre && type == VOXE::Audio ? multiplier : -1.0f;

    const auto c1 = getConnectionColour (type, multiplier);
    const auto zoom = getZoom();
    // The destination comes first and the source second. The order matters, as the arrow heads
    // travel from the second point to the first.
    const auto p1 = getPinPosition (connection->getDestinationPin()) * zoom;
    const auto p2 = getPinPosition (connection->getSourcePin()) * zoom;

    // The level sets the width of the darker band: 0.1 gives 5 pixels, 0.16 and above give 8, and
    // 0 leaves the band out.
    drawConnection (agg, p1, p2, c1, connectionWidth, c1.darker (0.5f),
                    juce::jmin (maxLevelBandWidth, 50.0f * connection->getEnv()), gain, connection->animationPhase);

    // The arrows move one step per timer tick while signal flows: a cycle a second.
    if (animationTick && connection->getEnv() > silentLevel)
    {
        connection->animationPhase += animationStep;

        if (connection->animationPhase >= 1.0f)
            connection->animationPhase -= 1.0f;
    }
}

void AudioGraphView::drawConnection (Agg2D& agg, juce::Point<float> p1, juce::Point<float> p2, juce::Colour c1, float w1,
                                     juce::Colour c2, float w2, float gain, float phase)
{
    if (! isDrawable (p1) || ! isDrawable (p2))
        return;

    const float x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
    const float xm = (x1 + x2) * 0.5f;

    // Both ends leave horizontally: the control points share the middle x.
    auto strokeCurve = [&] (float width, juce::Colour colour)
    {
        agg.lineWidth (width);
        setLineColour (agg, colour.withAlpha ((juce::uint8) 255));
        agg.curve (x1, y1, xm, y1, xm, y2, x2, y2);
    };

    // The wide level band goes down first, so that the thin line in the connection's own colour
    // stays visible on top of it.
    if (w2 > 0.0f)
        strokeCurve (w2, c2);

    if (w1 > 0.0f)
        strokeCurve (w1, c1);

    // With control points sharing the middle x, the curve passes through the midpoint between its
    // ends, so the arc and the arrows placed here sit on the line.
    const juce::Point<float> middle ((x1 + x2) * 0.5f, (y1 + y2) * 0.5f);

    if (gain >= 0.0f)
        drawMultiplierCircle (agg, middle.x, middle.y, gainArcSize, gain, c1.withAlpha (0.5f), c1.withAlpha (1.0f));

    // The distance is measured from the middle, so it is half of that between the ends: arrows are
    // absent up to 40 pixels between them and at full strength from 104.
    const int alphaFactor = getArrowAlphaFactor (middle.getDistanceFrom (p2));

    if (alphaFactor == 0)
        return;

    setFillColour (agg, c1.withAlpha ((juce::uint8) ((c1.getAlpha() * alphaFactor) >> 8)));
    agg.noLine();

    // Points from source to destination. At its middle the curve is twice as steep as the straight
    // line between the ends, so the horizontal part is shortened to turn the heads closer to the
    // curve's direction.
    const float angle = getAngleBetween ((x1 - x2) * 0.6f, y1 - y2);
    const float size = 5.6f + w1;
    const float frac = safeFrac (phase);

    // Two heads travel from the middle's source side to its destination side, each
    // growing from nothing to full size and shrinking again on the way.
    for (int i = 0; i < 2; ++i)
    {
        // The first head covers u from 0 to 0.5 and the second from 0.5 to 1. When the phase
        // wraps, the first is where the second began, at the same size, so the motion has no jump.
        // At phase 0.5 and size 7.6 both heads have scale 5.7 and sit 7.6 pixels before and after
        // the middle.
        const float u = safeFrac (((float) i + frac) * 0.5f);
        const float scale = (1.0f - (2.0f * u - 1.0f) * (2.0f * u - 1.0f)) * size;

        float baseX, baseY, apexX, apexY, leftX, leftY, rightX, rightY;
        getPoints (middle.x, middle.y, angle, ((float) i + frac - 1.0f) * 2.0f * size, baseX, baseY);
        getPoints (baseX, baseY, angle, scale, apexX, apexY);
        // The rear corners lie about 120 degrees to either side of the tip. The curve joining them
        // bends towards the base point, which gives the head a notched back.
        getPoints (baseX, baseY, angle + 2.0943334f, scale, leftX, leftY);
        getPoints (baseX, baseY, angle + 4.188667f, scale, rightX, rightY);

        agg.resetPath();
        agg.moveTo (apexX, apexY);
        agg.lineTo (leftX, leftY);
        agg.quadricCurveTo (baseX, baseY, rightX, rightY);
        agg.closePolygon();
        agg.drawPath (Agg2D::FillOnly);
    }
}

void AudioGraphView::drawMultiplierCircle (Agg2D& agg, float cx, float cy, float size, float gain,
                                           juce::Colour track, juce::Colour value)
{
    const float radius = 2.0f * size;
    // The value runs clockwise from the start: a gain of 0.5 ends at 4.3197 - 2.7489 = 1.5708,
    // straight up, and a gain of 1 at the end of the track.
    const float sweep = gain * arcSweepPerGain;

    float startX, startY, endX, endY, gainX, gainY;
    getPoints (cx, cy, arcStartAngle, radius, startX, startY);
    getPoints (cx, cy, arcEndAngle, radius, endX, endY);
    getPoints (cx, cy, arcStartAngle - sweep, radius, gainX, gainY);

    agg.noFill();

    setLineColour (agg, track);
    agg.lineWidth (1.3333334);
    agg.resetPath();
    agg.moveTo (startX, startY);
    agg.arcTo (radius, radius, 0.0, true, true, endX, endY);
    agg.drawPath (Agg2D::StrokeOnly);

    // A gain that is no number, or too large to place on the arc, shows the track only.
    if (! (std::isfinite (gainX) && std::isfinite (gainY)))
        return;

    setLineColour (agg, value);
    agg.lineWidth (4.0);
    agg.resetPath();
    agg.moveTo (startX, startY);
    // Two points and a radius fit both a short and a long arc. The flag picks the long one from
    // half a turn on, that is from a gain of about 0.57. Without it a higher gain would be drawn
    // along the wrong arc.
    agg.arcTo (radius, radius, 0.0, sweep >= juce::MathConstants<float>::pi, true, gainX, gainY);
    agg.drawPath (Agg2D::StrokeOnly);
}

//==============================================================================
void AudioGraphView::drawGraphPin (juce::Graphics& g, VOXE::Pin* pin)
{
    const auto bounds = boundsOf (*pin);

    if (! isDrawable (bounds))
        return;

    auto colour = getPinColourForMediaType (pin->getMediaType());

    if (pin->isSelected())
        colour = colour.interpolatedWith (juce::Colours::white, 0.75f);

    // The height doubles as the diameter of the round end. The rectangle stops at the circle's
    // centre, so together they form a bar with one rounded end.
    const float d = bounds.getHeight();
    g.setColour (colour);

    // The round end is where connections attach.
    if (pin->getDirection() == VOXE::In)
    {
        g.fillEllipse (bounds.getRight() - d, bounds.getY(), d, d);
        g.fillRect (bounds.withWidth (bounds.getWidth() - d * 0.5f));
    }
    else
    {
        g.fillEllipse (bounds.getX(), bounds.getY(), d, d);
        g.fillRect (bounds.withTrimmedLeft (d * 0.5f));
    }
}

void AudioGraphView::drawModuleImage (juce::Graphics& g, VOXE::Module* module, bool)
{
    const auto bounds = boundsOf (*module);

    if (! isDrawable (bounds))
        return;

    const int x = (int) (bounds.getX() * getZoom()), y = (int) (bounds.getY() * getZoom());
    auto* renderer = rendererOf (g);
    auto* images = getModuleImages (*module);

    // A module with no entry in the image store gets neither picture nor grey box, only its LED
    // and pins.
    if (renderer != nullptr && images != nullptr)
    {
        bool blitted = false;

        // A normal picture of 10 pixels or less in width does not count as one. The grey box then
        // stands in, as it does when the chosen picture is 5 pixels wide or less.
        if (images->normalImage.getWidth() > 10)
        {
            const auto& picture = module->isSelected() ? images->selectedImage : images->normalImage;
            renderer->drawImageOnRGB (picture, x, y);
            blitted = picture.getWidth() > 5;
        }

        if (! blitted)
        {
            g.setColour (juce::Colour (0xff808080));
            g.fillRect (bounds);
        }
    }

    // Sleeping is read on each paint and the LED drawn over the picture, so activity can change
    // without the picture being made again.
    g.setColour (module->isSleeping() ? juce::Colours::black : juce::Colour (0xffff0000));
    drawSmallLed (g, x + 2, y + 2);
}

void AudioGraphView::drawModulePins (juce::Graphics& g, Agg2D& agg, VOXE::Module* module)
{
    for (auto direction : directions)
    {
        // The index runs on across media types and restarts for each direction. With two audio
        // inputs and one events input, the events pin gets index 2. getPinPosition counts the same
        // way to find where connections end.
        unsigned index = 0;

        forEachPin (*module, direction, [&] (VOXE::Pin* pin)
        {
            drawModulePin (g, agg, getPinPosition (module, direction, index++), pin->getMediaType(), modulePinSize);
        });
    }
}

void AudioGraphView::drawModulePin (juce::Graphics&, Agg2D& agg, juce::Point<float> centre, VOXE::MediaType type, float size)
{
    if (! isDrawable (centre))
        return;

    // A plain filled dot: no outline.
    agg.noLine();
    setFillColour (agg, getPinColourForMediaType (type));
    agg.ellipse (centre.x, centre.y, pinDotRadiusFactor * size, pinDotRadiusFactor * size);
}

void AudioGraphView::drawSmallLed (juce::Graphics& g, int x, int y)
{
    g.fillRect (x, y, 2, 2);
}

void AudioGraphView::drawModule (juce::Graphics& g, VOXE::Module* module, int x, int y, int w, int h, bool selected, bool skipBox)
{
    ::drawModule (g, *module, x, y, w, h, selected, skipBox);
}

// The leading :: on the call is essential: without it the name would resolve to this very method,
// which takes the same arguments, and recurse without end.
void AudioGraphView::drawModule (juce::Graphics& g, int x, int y, int w, int h, int indent, const juce::String& name,
                                 const juce::String& secondLine, bool selected, juce::Colour colour)
{
    ::drawModule (g, x, y, w, h, indent, name, secondLine, selected, colour);
}

//==============================================================================
void AudioGraphView::createModuleImage (VOXE::Module* module)
{
    if (module != nullptr)
        moduleImages.createModuleImage (*module);
}

void AudioGraphView::createModuleImagesInGraph (VOXE::Graph* graph)
{
    if (graph != nullptr)
        moduleImages.createModuleImagesInGraph (*graph, this);
}

void AudioGraphView::updateModuleImages (VOXE::Graph* graph, const juce::PluginDescription& description)
{
    if (graph != nullptr)
        moduleImages.updateModuleImages (*graph, description.fileOrIdentifier);
}

//==============================================================================
juce::Point<float> AudioGraphView::getPinPosition (const VOXE::Module* module, VOXE::Direction direction, unsigned index) const
{
    float x, y, w, h;
    module->getBounds (x, y, w, h);
    // Pins sit 8 pixels outside the module's edges, 12 apart, the first 4 below the top. For a
    // module at x = 100 and 80 wide, inputs are at 92 and outputs at 188; index 2 lies 28 below
    // the top.
    const float pinX = direction == VOXE::In ? x - 8.0f : x + w + 8.0f;
    return { pinX, y + 4.0f + 12.0f * (float) index };
}

juce::Point<float> AudioGraphView::getPinPosition (const VOXE::Pin* pin) const
{
    const auto* module = pin->getParentModule();

    if (module == nullptr)
        return {};

    // The graph's own nodes carry their own bounds, so their position does not depend on an index
    // in a list.
    if (module == audioGraph)
        return getGraphPinCentre (pin);

    const auto direction = pin->getDirection();
    unsigned index = 0;

    for (int type = 0; type < VOXE::numMediaTypes; ++type)
    {
        const auto numPins = module->getNumPins (direction, type);
        auto** pins = module->getPins (direction, (VOXE::MediaType) type);

        for (unsigned i = 0; i < numPins; ++i, ++index)
            if (pins[i] == pin)
                return getPinPosition (module, direction, index);
    }

    // A pin that is not in its module's lists gets the place after the last one: with three pins
    // in that direction the index is 3, 40 pixels below the top.
    return getPinPosition (module, direction, index);
}

juce::Point<float> AudioGraphView::getGraphPinCentre (const VOXE::Pin* pin) const
{
    float x, y, w, h;
    pin->getBounds (x, y, w, h);
    // This is the centre of the round end drawGraphPin paints. An In node at x = 0, 60 wide and 16
    // high, has it at 52.
    const float centreX = pin->getDirection() == VOXE::In ? x + w - h * 0.5f : x + h * 0.5f;
    return { centreX, y + h * 0.5f };
}

float AudioGraphView::getAngleBetween (float dx, float dy) noexcept
{
    // Turns a screen direction, with y growing downwards, into the anticlockwise angle getPoints
    // expects: straight down gives 1.5 pi. Two coinciding points give the same angle, as atan2 of
    // two zeros is 0.
    auto angle = (float) (1.5 * juce::MathConstants<double>::pi + std::atan2 ((double) dx, (double) dy));

    if (angle > juce::MathConstants<float>::twoPi)
        angle -= juce::MathConstants<float>::twoPi;

    return angle;
}

float AudioGraphView::safeFrac (float x) noexcept
{
    // Rounding down rather than towards zero keeps negative input in the same cycle: -0.25 becomes
    // 0.75.
    return x - std::floor (x);
}

void AudioGraphView::getPoints (float x, float y, float angle, float distance, float& outX, float& outY) noexcept
{
    outX = x + std::cos (angle) * distance;
    // Subtracted because y grows downwards on screen: an angle of pi / 2 leads upwards. A negative
    // distance steps backwards, which drawConnection uses to place heads before the middle.
    outY = y - std::sin (angle) * distance;
}
