// The graph view's drawing, painted headless through the renderer into RGB32 images: the
// pure geometry and colours, module pictures with their LED and pins, graph nodes,
// connections with level bands, arrows and the gain arc, the hover feedback, the drags,
// and one screenshot of the editor from the X server.

#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/graph_editor/GraphDrawingTestKit.h"

#include "audio/audiograph/ModuleBox.h"
#include "audio/audiograph/ModuleImages.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "gui/ImagesCache.h"
#include "gui/graphics/PngCodec.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PixelChecks.h"
#include "tests/support/XScreenshot.h"

#include <cmath>
#include <cstdlib>
#include <set>

namespace
{
using graphdrawingtest::EditorScene;
using graphdrawingtest::filledImage;
using testkit::ConstantModule;
using testkit::GainModule;
using testkit::TestModule;
using testsupport::countPixels;
using testsupport::isColour;

// Its green is 204, under the 225 that isYellow asks for, so a connection or pin is not taken for
// a label.
const juce::Colour audioColour (0xffffcc20);
const juce::Colour eventsColour (0xff20f0c0);
const juce::Colour black (0xff000000);

// The limit of 30 per channel lets a faint trace of a smoothed edge pass as background.
bool isDark (juce::Colour c)        { return c.getRed() < 30 && c.getGreen() < 30 && c.getBlue() < 30; }
/** The labels' yellow, not the audio colour's. */
bool isYellow (juce::Colour c)      { return c.getRed() > 150 && c.getGreen() > 225 && c.getBlue() < 100; }

// Both pictures must have the same size: only the first one's bounds are walked.
int countDifferences (const juce::Image& a, const juce::Image& b)
{
    int count = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return count;
}

/** Is x within the tolerance of a whole number: a phase that went round. */
bool isWhole (float x)              { return std::abs (x - std::round (x)) < 1.0e-3f; }

class GraphViewDrawing : public graphdrawingtest::GraphEditorTest {};

TEST_F (GraphViewDrawing, PureGeometryAndColours)
{
    // Audio darkens to half brightness at gain 0; above 1 it is shaded like 1.
    const struct { float gain; juce::Colour expected; } gains[] = {
        { 0.0f, audioColour.darker (0.5f) }, { 0.5f, audioColour.darker (0.25f) },
        { 1.0f, audioColour },               { 2.0f, audioColour },
    };

    // The expected shade is darker by 0.5 x (1 - gain), with gain held at 1: a gain of 0.5 gives
    // 0.25, and a gain of 2 gives none.
    for (const auto& g : gains)
        EXPECT_EQ (AudioGraphView::getConnectionColour (VOXE::Audio, g.gain), g.expected) << g.gain;

    // Events take no notice of the gain, so even 0 leaves the full colour.
    EXPECT_EQ (AudioGraphView::getConnectionColour (VOXE::Events, 0.0f), eventsColour);
    // A gain that is not a number is drawn like 0, so it still yields a usable colour.
    EXPECT_EQ (AudioGraphView::getConnectionColour (VOXE::Audio, std::nanf ("")), audioColour.darker (0.5f));
    EXPECT_EQ (getPinColourForMediaType (VOXE::Automation), juce::Colour (0xff9f0000));

    // The fraction is taken downwards, so -0.25 wraps round to 0.75 instead of staying negative,
    // and a full 1 becomes 0.
    EXPECT_FLOAT_EQ (AudioGraphView::safeFrac (-0.25f), 0.75f);
    EXPECT_FLOAT_EQ (AudioGraphView::safeFrac (1.0f), 0.0f);

    // The factor rises in a line over the 32 pixels from 20 to 52: at 36 it is 16 / 32 of 255,
    // rounded to 128. Beyond 52 it stays at 255.
    for (const auto& [distance, factor] : { std::pair<float, int> { 20.0f, 0 }, { 36.0f, 128 }, { 52.0f, 255 }, { 1000.0f, 255 } })
        EXPECT_EQ (AudioGraphView::getArrowAlphaFactor (distance), factor) << distance;

    // Angles point from the second point towards the first; y grows downwards on screen.
    float x, y;
    // The angle goes straight into getPoints, so the check is that the two agree on a direction:
    // 10 pixels along the same way leads to (10, 0), whatever the angle's zero is.
    AudioGraphView::getPoints (0.0f, 0.0f, AudioGraphView::getAngleBetween (1.0f, 0.0f), 10.0f, x, y);
    EXPECT_NEAR (x, 10.0f, 1.0e-4f);
    EXPECT_NEAR (y, 0.0f, 1.0e-4f);
    AudioGraphView::getPoints (0.0f, 0.0f, AudioGraphView::getAngleBetween (0.0f, 1.0f), 10.0f, x, y);
    EXPECT_NEAR (x, 0.0f, 1.0e-4f);
    EXPECT_NEAR (y, 10.0f, 1.0e-4f);

    EditorScene scene;
    auto* module = scene.root.add (new TestModule ("m", 2, 1, 1));
    module->setBounds (100, 50, 100, 32);
    scene.root.audioIn->setBounds (10, 10, 25, 10);
    scene.root.audioOut->setBounds (800, 10, 25, 10);
    scene.show();

    // Pins stand 8 pixels outside the module, the first 4 below its top and the others 12 apart.
    // For the module at (100, 50), input 2 is at x = 100 - 8 = 92 and y = 50 + 4 + 2 x 12 = 78,
    // and the output at x = 100 + 100 + 8 = 208.
    auto& view = scene.view();
    EXPECT_EQ (view.getPinPosition (module, VOXE::In, 2), juce::Point<float> (92, 78)) << "after two audio inputs: the events";
    EXPECT_EQ (view.getPinPosition (module->eventIn()), juce::Point<float> (92, 78));
    EXPECT_EQ (view.getPinPosition (module, VOXE::Out, 0), juce::Point<float> (208, 54));
    // A graph node's connections attach half its height in from its round end. The input node
    // attaches at 10 + 25 - 5 = 30, the output node at 800 + 5 = 805.
    EXPECT_EQ (view.getPinPosition (scene.root.audioIn), juce::Point<float> (30, 15));
    EXPECT_EQ (view.getPinPosition (scene.root.audioOut), juce::Point<float> (805, 15));
}

TEST_F (GraphViewDrawing, NothingWithoutAGraphOrWithAnEmptyOne)
{
    EditorScene scene;
    // The view has not been given a graph yet. The count must equal the whole area, so a single
    // bright pixel fails the test.
    EXPECT_EQ (countPixels (scene.paintView(), { 0, 0, 520, 200 }, isDark), 520 * 200);

    scene.show();
    EXPECT_EQ (countPixels (scene.paintView(), { 0, 0, 520, 200 }, isDark), 520 * 200);
}

TEST_F (GraphViewDrawing, ModulesAreTheirPicturesWithAnLedAndPinDots)
{
    EditorScene scene;
    auto* awake = scene.root.add (new TestModule ("awake", 1, 1, 1));
    awake->setBounds (100, 50, 100, 32);
    scene.show();

    // A module present at show() gets its pictures there; one added later has none until
    // createModuleImage is called for it.
    auto* selected = scene.root.add (new TestModule ("selected", 0, 0));
    selected->setBounds (300, 50, 100, 32);
    scene.view().createModuleImage (selected);
    selected->setSelected (true);

    // Added behind the view's back: no pictures, so only its LED and pins.
    auto* unpictured = scene.root.add (new TestModule ("bare", 1, 0));
    unpictured->setBounds (100, 120, 100, 32);

    auto* tiny = scene.root.add (new TestModule ("tiny", 0, 0));
    tiny->setBounds (300, 120, 100, 32);
    scene.view().createModuleImage (tiny);
    // A picture of 10 by 10 does not cover the module's 100 by 32, so it must not be used: the
    // pixel checked below is grey, not blue.
    getModuleImages (*tiny)->normalImage = filledImage (10, 10, juce::Colours::blue);

    const auto image = scene.paintView();
    EXPECT_TRUE (isColour (image.getPixelAt (150, 70), juce::Colour (moduleBoxColour)));
    EXPECT_TRUE (isColour (image.getPixelAt (350, 70), juce::Colour (moduleBoxColour).brighter (0.3f)));
    EXPECT_TRUE (isDark (image.getPixelAt (150, 140)));
    EXPECT_TRUE (isColour (image.getPixelAt (350, 140), juce::Colour (0xff808080))) << "a picture too small: grey";

    // The LED sits 2 pixels in from the module's corner, whichever way the rest of it was drawn.
    for (auto* module : { (VOXE::Module*) awake, (VOXE::Module*) selected, (VOXE::Module*) unpictured, (VOXE::Module*) tiny })
    {
        float x, y, w, h;
        module->getBounds (x, y, w, h);
        EXPECT_EQ (countPixels (image, { (int) x + 2, (int) y + 2, 2, 2 }, [] (juce::Colour c) { return c == juce::Colours::red; }), 4)
            << module->getName();
    }

    // The module has its audio input in the first row, at y = 54, and its event input in the
    // second, at 66.
    EXPECT_EQ (image.getPixelAt (92, 54), audioColour);
    EXPECT_EQ (image.getPixelAt (92, 66), eventsColour);
    EXPECT_EQ (image.getPixelAt (208, 54), audioColour);
    EXPECT_EQ (image.getPixelAt (92, 124), audioColour) << "the pins of a module without pictures";
    // Five pixels from the pin's centre at 92, so just outside the dot.
    EXPECT_TRUE (isDark (image.getPixelAt (97, 54))) << "a dot of radius 4.6";

    // Two seconds of silence put a module to sleep: its LED turns black.
    scene.render (180);
    // Checked first, so that a module still awake is not mistaken for an LED drawn in the wrong
    // colour.
    ASSERT_TRUE (awake->isSleeping());
    EXPECT_TRUE (isDark (scene.paintView().getPixelAt (102, 52)));
}

TEST_F (GraphViewDrawing, GraphNodesAreBarsWithARoundEndWhereConnectionsAttach)
{
    EditorScene scene;
    scene.root.audioIn->setBounds (10, 10, 25, 10);
    scene.root.midiOut->setBounds (400, 10, 25, 10);
    scene.root.audioOut->setBounds (400, 40, 25, 10);
    scene.show();
    scene.root.audioOut->setSelected (true);

    const auto image = scene.paintView();
    // Column 12 is near the square end. Column 30 is the centre of the round one, where
    // connections attach.
    EXPECT_EQ (image.getPixelAt (12, 15), audioColour);
    EXPECT_EQ (image.getPixelAt (30, 15), audioColour);
    // Inside the node's bounds but outside the circle of radius 5 round (30, 15): the corner pixel
    // is more than 6 away. The output node mirrors this round (405, 15).
    EXPECT_TRUE (isDark (image.getPixelAt (34, 10))) << "rounded at the right";
    EXPECT_TRUE (isDark (image.getPixelAt (400, 10))) << "an output node is rounded at the left";
    EXPECT_EQ (image.getPixelAt (420, 15), eventsColour);
    // A selected node is drawn three quarters of the way to white.
    EXPECT_TRUE (isColour (image.getPixelAt (420, 45), audioColour.interpolatedWith (juce::Colours::white, 0.75f)));
}

/** A constant into a gain module, the two side by side so that the connection runs
    straight along y = 54, from (208, 54) to (392, 54) with its middle at 300. */
struct ConnectionScene : EditorScene
{
    // The envelope reads ten times the constant, so a level of 1 needs a signal of 0.1. The x
    // positions let a test move the two pins closer together.
    explicit ConnectionScene (float level, float sourceX = 100.0f, float destinationX = 400.0f)
    {
        source = root.add (new ConstantModule (level / 10.0f));
        destination = root.add (new GainModule (1.0f));
        source->setBounds (sourceX, 50, 100, 32);
        destination->setBounds (destinationX, 50, 100, 32);
        connection = source->audioOut()->connectTo (*destination->audioIn(), true);
        show();
        // Audio has to run before the first paint, or the envelope would not have reached the
        // level yet.
        render();
    }

    ConstantModule* source;
    GainModule* destination;
    VOXE::Connection* connection;
};

TEST_F (GraphViewDrawing, ConnectionsAreCurvesWithALevelBandInTheirColour)
{
    {
        ConnectionScene scene (1.0f);
        ASSERT_NE (scene.connection, nullptr);
        EXPECT_FLOAT_EQ (scene.connection->getEnv(), 1.0f);

        // Checked at x = 250, away from the arrow head in the middle at 300. The band reaches 4
        // pixels to each side of y = 54, so row 57 is in it and row 59 is not.
        const auto image = scene.paintView();
        EXPECT_TRUE (isColour (image.getPixelAt (250, 54), audioColour));
        EXPECT_TRUE (isColour (image.getPixelAt (250, 57), audioColour.darker (0.5f))) << "an 8 pixel band";
        EXPECT_TRUE (isDark (image.getPixelAt (250, 59)));

        // The new gain shows at the next paint, without rendering audio again.
        scene.connection->setMultiplier (0.0f);
        EXPECT_TRUE (isColour (scene.paintView().getPixelAt (250, 54), audioColour.darker (0.5f))) << "gain 0: half brightness";
    }

    ConnectionScene silent (0.0f);
    // Without signal the curve itself keeps its full colour; only the band goes.
    const auto image = silent.paintView();
    EXPECT_TRUE (isColour (image.getPixelAt (250, 54), audioColour));
    EXPECT_TRUE (isDark (image.getPixelAt (250, 57))) << "no band without signal";
}

TEST_F (GraphViewDrawing, ArrowHeadsShowOnlyOnLongConnectionsAndMoveOnlyWithSignal)
{
    // At phase 0 one head sits on the middle, its back corners 6.6 pixels off the curve;
    // another phase moves it. Ends 40 pixels apart or closer show none.
    auto headsMove = [] (ConnectionScene& scene)
    {
        // Painting at two phases and comparing shows whether there are heads at all, since nothing
        // else in the picture depends on the phase. The phase is put back to 0 so that later
        // checks start from there.
        const auto before = scene.paintView();
        scene.connection->animationPhase = 0.5f;
        const auto after = scene.paintView();
        scene.connection->animationPhase = 0.0f;
        return countDifferences (before, after) > 20;
    };

    ConnectionScene longOne (0.0f);
    // Two pixels above the curve. The connection is silent and has no band, so only a head can
    // colour this spot.
    EXPECT_TRUE (isColour (longOne.paintView().getPixelAt (300, 52), audioColour));
    EXPECT_TRUE (headsMove (longOne));

    // The pins are at 208 and 222 - 8 = 214, only 6 pixels apart.
    ConnectionScene shortOne (0.0f, 100.0f, 222.0f);
    EXPECT_FALSE (headsMove (shortOne));

    // Twenty ticks take a flowing connection's arrows once round; a silent one's stay.
    ConnectionScene flowing (0.5f);
    EXPECT_NEAR (flowing.connection->getEnv(), 0.5f, 1.0e-4f);

    for (auto* scene : { &flowing, &longOne })
    {
        for (int tick = 0; tick < 20; ++tick)
        {
            // The tick is called by hand, so the count is exact and does not hang on the clock.
            // Each one is followed by a paint, as on screen.
            scene->view().timerCallback();
            scene->paintView();

            if (tick == 9)
            {
                // A tick is a twentieth of the way, so the tenth, with index 9, ends at 0.5. The
                // silent connection is still at 0.
                EXPECT_NEAR (scene->connection->animationPhase, scene == &flowing ? 0.5f : 0.0f, 1.0e-4f);
            }
        }

        // Adding a twentieth twenty times in floating point may end just below 1 or wrap to just
        // above 0, so both count as once round.
        EXPECT_TRUE (isWhole (scene->connection->animationPhase)) << scene->connection->animationPhase;
    }

    // Compared exactly: without signal nothing may be added, not even a rounding error.
    EXPECT_EQ (longOne.connection->animationPhase, 0.0f);

    // Paints between ticks do not move them.
    const float phase = flowing.connection->animationPhase;
    flowing.paintView();
    EXPECT_EQ (flowing.connection->animationPhase, phase);
}

TEST_F (GraphViewDrawing, TheGainArcOfAHoveredGainCircleOpensDownwards)
{
    ConnectionScene scene (0.0f);
    auto& view = scene.view();

    // The spot is 18 pixels above the middle at (300, 54), on the arc's radius. It is dark here,
    // so what shows there later comes from hovering.
    EXPECT_TRUE (isDark (scene.paintView().getPixelAt (300, 36))) << "not hovered: no arc";

    // Sets the hover state directly, without a real pointer. The assertions after it make sure the
    // right thing is hovered before any pixel is judged.
    view.computeMouseOverStuff ({ 300.0f, 54.0f });
    ASSERT_EQ (view.getHoveredConnection(), scene.connection);
    ASSERT_TRUE (view.isMouseOverConnectionCentre());

    // Radius 18 round the middle: over the top at full gain, never below.
    auto image = scene.paintView();
    EXPECT_TRUE (isColour (image.getPixelAt (300, 36), audioColour, 40));
    // The same distance below the middle, where the arc has its opening.
    EXPECT_TRUE (isDark (image.getPixelAt (300, 72)));

    // A quarter of the gain reaches only round the left: the top shows the faint track.
    scene.connection->setMultiplier (0.25f);
    image = scene.paintView();
    const auto top = image.getPixelAt (300, 36);
    EXPECT_FALSE (isDark (top));
    // At a gain of 0.25 the arc's colour would be darker by 0.5 x 0.75 = 0.375. The top has to
    // stay under three quarters of that brightness, so it can only be the track.
    EXPECT_LT (top.getBrightness(), 0.75f * audioColour.darker (0.375f).getBrightness());
    // A strip round x = 300 - 18 = 282, the arc's left side, which a quarter of the gain still
    // reaches.
    EXPECT_GT (countPixels (image, { 280, 44, 5, 10 }, [] (juce::Colour c) { return c.getBrightness() > 0.5f; }), 3);
}

TEST_F (GraphViewDrawing, AHoveredPinIsEnlargedAndLabelledAwayFromItsConnections)
{
    EditorScene scene;
    auto* module = scene.root.add (new TestModule ("m", 1, 1));
    module->setBounds (200, 50, 100, 32);
    scene.root.audioIn->setBounds (10, 100, 25, 10);
    scene.show();
    auto& view = scene.view();

    // The module stands at (200, 50), so its pins are at 200 - 8 = 192 and 300 + 8 = 308.
    view.computeMouseOverStuff ({ 192.0f, 54.0f });
    ASSERT_EQ (view.getHoveredPin(), module->audioIn());
    auto image = scene.paintView();
    // Five pixels from the centre: outside an ordinary dot of 4.6, inside the enlarged one.
    EXPECT_EQ (image.getPixelAt (197, 54), audioColour) << "a dot of radius 6.4";
    EXPECT_GT (countPixels (image, { 140, 46, 44, 16 }, isYellow), 5) << "an input pin's label on the left";
    // To the right lies the module itself, which the label must not cover.
    EXPECT_EQ (countPixels (image, { 200, 46, 60, 16 }, isYellow), 0);

    view.computeMouseOverStuff ({ 308.0f, 54.0f });
    ASSERT_EQ (view.getHoveredPin(), module->audioOut());
    EXPECT_GT (countPixels (scene.paintView(), { 316, 46, 44, 16 }, isYellow), 5) << "an output pin's on the right";

    // A node keeps its size; an input node's label goes right.
    view.computeMouseOverStuff ({ 30.0f, 105.0f });
    ASSERT_EQ (view.getHoveredPin(), scene.root.audioIn);
    image = scene.paintView();
    // Two pixels above the node's top edge, where an enlarged dot would begin to show if nodes
    // grew like pins.
    EXPECT_TRUE (isDark (image.getPixelAt (30, 98)));
    EXPECT_GT (countPixels (image, { 38, 97, 60, 16 }, isYellow), 5);

    // The same pin showed a label on this side before, so its absence now is due to the empty
    // name.
    module->audioIn()->setName ({});
    view.computeMouseOverStuff ({ 192.0f, 54.0f });
    EXPECT_EQ (countPixels (scene.paintView(), { 100, 40, 84, 30 }, isYellow), 0) << "no label without a name";
}

TEST_F (GraphViewDrawing, TheDelayBoxStandsAtThePointerOverAModule)
{
    EditorScene scene;
    auto* module = scene.root.add (new TestModule ("m", 1, 1));
    module->setBounds (100, 50, 100, 32);
    scene.show();
    auto& view = scene.view();

    // The pointer is over the module but clear of its pins, so the module is what is hovered.
    view.computeMouseOverStuff ({ 150.0f, 70.0f });
    ASSERT_EQ (view.getHoveredModule(), module);
    view.mouseDragInternal ({ 150.0f, 70.0f }, {});

    // 170 x 40 of translucent black with two lines of white text.
    const auto image = scene.paintView();
    const auto box = juce::Colour (moduleBoxColour);
    // The delay box spans 150 to 320 across and 70 to 110 down, so this spot lies in both it and
    // the module, whose colour shows through at half strength. The next one, at x = 330, is past
    // both.
    EXPECT_TRUE (isColour (image.getPixelAt (198, 74), box.darker (1.0f), 3)) << "half the box's brightness";
    EXPECT_TRUE (isDark (image.getPixelAt (330, 75)));
    // Each half of the 40 pixels must hold a line of text, and nothing light may follow below the
    // box.
    EXPECT_GT (countPixels (image, { 154, 70, 166, 20 }, graphdrawingtest::isLight), 20);
    EXPECT_GT (countPixels (image, { 154, 90, 166, 20 }, graphdrawingtest::isLight), 20);
    EXPECT_EQ (countPixels (image, { 150, 111, 170, 20 }, graphdrawingtest::isLight), 0);
}

TEST_F (GraphViewDrawing, TheBackgroundMovesWithTheViewInWholeTiles)
{
    EditorScene scene;
    scene.show();
    auto& view = scene.view();

    // Paints the background alone into a fresh black picture, with the view scrolled to the given
    // place.
    auto paintBackgroundAt = [&] (int x, int y)
    {
        view.setTopLeftPosition (x, y);
        juce::Image image (juce::Image::RGB, 200, 100, true, OxImageType());
        juce::Graphics g (image);
        view.paintBackground (g);
        return image;
    };

    const auto atOrigin = paintBackgroundAt (0, 0);
    // Needed for the comparison after it: two plain black pictures would be equal as well.
    EXPECT_GE (countPixels (atOrigin, atOrigin.getBounds(), [] (juce::Colour c) { return ! isDark (c); }), 100) << "textured";
    // A tile is 29 by 28 pixels, so a shift by exactly one must give the same picture.
    EXPECT_EQ (countDifferences (atOrigin, paintBackgroundAt (-29, -28)), 0) << "one tile along";
    // Part of a tile must change the picture, or the background would be standing still.
    EXPECT_GT (countDifferences (atOrigin, paintBackgroundAt (-5, 0)), 100);

    // Wider and higher than the least background, scrolled by part of a tile: the
    // texture still reaches the editor's far corner.
    scene.editor.setSize (2000, 1318);
    // One pixel short of a whole tile each way, the largest scroll by part of a tile, so a gap at
    // the right or bottom edge would show here.
    view.setTopLeftPosition (-28, -27);
    juce::Image whole (juce::Image::RGB, 2000, 1318, true, OxImageType());
    {
        // The inner block ends the drawing before the pixels are counted.
        juce::Graphics g (whole);
        view.paintBackground (g);
    }
    // The picture starts out black, so a pixel still at 0 was never painted.
    const auto unpainted = [] (juce::Colour c) { return (c.getARGB() & 0xffffff) == 0; };
    EXPECT_EQ (countPixels (whole, whole.getBounds(), unpainted), 0);
}

TEST_F (GraphViewDrawing, TheSnapshotIsThePlainPictureOfTheGraphOnBlack)
{
    // One module alone: the graph's own nodes would widen the picture.
    EditorScene scene;
    // The casts give the list a single element type.
    for (VOXE::Pin* node : { (VOXE::Pin*) scene.root.audioIn, (VOXE::Pin*) scene.root.midiIn,
                             (VOXE::Pin*) scene.root.audioOut, (VOXE::Pin*) scene.root.midiOut })
        scene.root.graph->removePin (node, false);

    auto* module = scene.root.add (new TestModule ("one", 1, 1));
    module->setBounds (50, 60, 100, 32);
    scene.show();

    // The desktop of a home of its own.
    const juce::TemporaryFile home;
    // Creates the home directory itself along with the one inside it.
    ASSERT_TRUE (home.getFile().getChildFile ("Desktop").createDirectory());
    // Copied into a string, because setenv may change or free the text that getenv points to.
    const juce::String previousHome (std::getenv ("HOME"));
    setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    scene.editor.createSnapShot();
    // Put back right after the snapshot, before an assertion can leave the test with the wrong
    // home.
    setenv ("HOME", previousHome.toRawUTF8(), 1);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (home.getFile().getChildFile ("Desktop/modular_snapshot.png").loadFileAsData (bytes));
    const auto picture = PngCodec::decode (bytes.getData(), bytes.getSize());
    // The module keeps 10 pixels of margin at the left and top, 60 at the right and 70 below: 10 +
    // 100 + 60 = 170 and 10 + 32 + 70 = 112.
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 170, 112));

    // With the module at (10, 10) in the picture, its LED starts at (12, 12). The next spot is in
    // the box, and the corner is bare background.
    EXPECT_EQ (picture.getPixelAt (12, 12), juce::Colours::red);
    EXPECT_EQ (picture.getPixelAt (60, 34), juce::Colour (82, 82, 82));
    EXPECT_EQ (picture.getPixelAt (0, 0), black);
    // The directory holds files, which the temporary file's own clean-up does not remove.
    home.getFile().deleteRecursively();
}

TEST_F (GraphViewDrawing, TheRubberBandAndTheConnectionBeingDrawnAreWhite)
{
    EditorScene scene;
    scene.show();
    auto& view = scene.view();

    view.beginDrag (AudioGraphView::modeRubberBand, { 10.0f, 10.0f });
    // The second argument is the way from the start of the drag: 60 - 10 = 50 and 40 - 10 = 30.
    view.mouseDragInternal ({ 60.0f, 40.0f }, { 50, 30 });
    auto image = scene.paintView();
    EXPECT_EQ (image.getPixelAt (30, 10), juce::Colours::white);
    // The right edge: the band ends before x = 10 + 50 = 60, so its last column is 59. The dark
    // pixel checked next shows that it is only an outline.
    EXPECT_EQ (image.getPixelAt (59, 30), juce::Colours::white);
    EXPECT_TRUE (isDark (image.getPixelAt (30, 20)));
    view.endDrag();

    view.beginDrag (AudioGraphView::modeConnect, { 300.0f, 150.0f });
    view.mouseDragInternal ({ 400.0f, 150.0f }, { 100, 0 });
    image = scene.paintView();
    // The line runs along y = 150 and is thick enough to cover the row above; ten rows below there
    // is nothing.
    EXPECT_EQ (image.getPixelAt (330, 149), juce::Colours::white);
    EXPECT_TRUE (isDark (image.getPixelAt (330, 160)));
    view.endDrag();

    EXPECT_EQ (countPixels (scene.paintView(), { 0, 0, 520, 200 }, isDark), 520 * 200) << "both gone after the drag";
}

//==============================================================================
/** The editor in a window of its own at the top left of the screen. */
class EditorWindow : public juce::DocumentWindow
{
public:
    // The base class is told not to go on the desktop yet, so that the window is filled and placed
    // before it appears.
    explicit EditorWindow (juce::Component& editor)
        : juce::DocumentWindow ("graph", juce::Colours::black, 0, false)
    {
        setUsingNativeTitleBar (true);
        // The editor belongs to the scene, so the window must not delete it. The last argument
        // makes the window take the editor's size.
        setContentNonOwned (&editor, true);
        setTopLeftPosition (0, 0);
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
    }
};

TEST_F (GraphViewDrawing, TheEditorOnScreenShowsTextureSignalLedsAndAPhotograph)
{
    EditorScene scene;
    auto& root = scene.root;
    root.audioIn->setBounds (20, 60, 25, 10);
    root.midiIn->setBounds (20, 90, 25, 10);
    root.audioOut->setBounds (700, 60, 25, 10);
    root.midiOut->setBounds (700, 90, 25, 10);

    auto* source = root.add (new ConstantModule (0.5f, "tone"));
    auto* pianoRoll = root.add (new PianoRollModule());
    auto* plugin = root.add (newPluginModule ("RackmereEditor"));
    auto* subGraph = root.add (new VOXE::Graph());
    auto* gain = root.add (new GainModule (1.0f, "gain"));
    // The images cache is addressed through the loaded plugin further down, so the test cannot go
    // on without it.
    ASSERT_NE (plugin->getPlugin(), nullptr);

    source->setBounds (100, 250, 100, 32);
    pianoRoll->setBounds (100, 60, 100, 32);
    plugin->setBounds (300, 60, 100, 32);
    subGraph->setName ("Voices");
    subGraph->setBounds (300, 400, 100, 32);
    gain->setBounds (500, 250, 100, 32);

    // The photograph as the plugin's editor leaves it in the images cache.
    ImagesCache::getInstance()->storeImage (VOXE::getPluginIdentifier (plugin->getPlugin()),
                                            filledImage (100, 50, juce::Colour (0xff00ff00)));

    ASSERT_NE (source->audioOut()->connectTo (*gain->audioIn(), true), nullptr);
    ASSERT_NE (gain->audioOut()->connectTo (*root.audioOut, true), nullptr);
    ASSERT_NE (root.audioIn->connectTo (*gain->audioIn(), true), nullptr);

    scene.show();
    // Lets signal through the connections, so that their level bands are there to be drawn.
    scene.render();

    // Declared after the scene, so it is destroyed first, while the editor it shows still exists.
    EditorWindow window (scene.editor);
    const auto area = scene.editor.getScreenBounds();
    juce::Image screen;

    // The peer paints on its own time: wait until the photograph shows.
    const auto green = [] (juce::Colour c) { return c.getGreen() > 200 && c.getRed() < 60 && c.getBlue() < 60; };
    // Each try takes a new picture of the screen. 2000 of the photograph's 100 x 50 = 5000 pixels
    // are enough to know that it has arrived.
    const bool shown = testsupport::runMessageLoopUntil ([&]
    {
        screen = testsupport::captureScreenArea (area);
        return screen.isValid() && countPixels (screen, screen.getBounds(), green) > 2000;
    });

    // Kept before the assertion, so that a run that fails leaves a picture to look at.
    testsupport::keepScreenshot (screen, "graph_editor");
    ASSERT_TRUE (shown);

    // Texture: an empty area holds several greys, no flat fill.
    std::set<juce::uint32> greys;

    // A square of 40 by 40 at the lower left, away from the modules and connections.
    for (int y = 480; y < 520; ++y)
        for (int x = 40; x < 80; ++x)
            greys.insert (screen.getPixelAt (x, y).getARGB());

    EXPECT_GE (greys.size(), 4u);

    // The connection from the tone carries signal: audio colour along its band and curve.
    const juce::Rectangle<int> betweenToneAndGain (220, 250 + 18, 260, 24);
    // The level bar pushes the view down by 18 pixels. The tone's output is at y = 250 + 4 in the
    // view and so 272 in the picture, inside the area's rows 268 to 291.
    EXPECT_GT (testsupport::countColour (screen, betweenToneAndGain, audioColour, 12), 100);

    // A red LED on every module; the sub-graph's box.
    for (auto* module : { (VOXE::Module*) source, (VOXE::Module*) pianoRoll, (VOXE::Module*) plugin,
                          (VOXE::Module*) subGraph, (VOXE::Module*) gain })
    {
        float x, y, w, h;
        module->getBounds (x, y, w, h);
        // Module bounds are in the view's coordinates, while the picture starts at the editor's
        // top, so the bar's height is added.
        const juce::Rectangle<int> led ((int) x + 2, (int) y + 2 + AudioGraphComponent::levelBarHeight, 2, 2);
        EXPECT_EQ (testsupport::countColour (screen, led, juce::Colours::red, 2), 4) << module->getName();
    }

    // The photograph is drawn at its own height of 50, although the module was given 32. The
    // margin of 1000 pixels leaves room for the LED and whatever else covers it.
    EXPECT_GT (countPixels (screen, { 300, 60 + 18, 100, 50 }, green), 4000) << "the photograph";
    // Halfway across the sub-graph and 25 pixels down, inside its 32 pixel box.
    EXPECT_TRUE (isColour (screen.getPixelAt (350, 400 + 18 + 25), juce::Colour (moduleBoxColour), 4));
}

} // namespace
