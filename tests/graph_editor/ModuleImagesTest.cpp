// The pictures the graph view blits for its modules: sizes at both scales, the box at a
// stored size, icons by kind, photographed plugins, the renewal of every module hosting a
// photographed plugin, and the whole path from an editor on the X server to both modules.

#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/graph_editor/GraphDrawingTestKit.h"

#include "audio/audiograph/ModuleBox.h"
#include "audio/audiograph/ModuleImages.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "gui/ImagesCache.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PixelChecks.h"
#include "tests/support/XScreenshot.h"

#include <limits>

namespace
{
using graphdrawingtest::filledImage;
using graphdrawingtest::isLight;
using testkit::retained;
using testsupport::countPixels;
using testsupport::isColour;
using VOXE::JUCEAudioPluginModule;

const juce::Colour boxColour (moduleBoxColour);
const juce::Colour green (0xff00ff00);

// Gathers the four out-parameters into one rectangle, so that a single comparison covers position
// and size.
juce::Rectangle<float> boundsOf (const VOXE::GraphObject& object)
{
    float x, y, w, h;
    object.getBounds (x, y, w, h);
    return { x, y, w, h };
}

juce::Rectangle<int> sizeOf (const juce::Image& image)  { return image.getBounds(); }

class ModuleImagesTest : public graphdrawingtest::GraphEditorTest
{
protected:
    // The cache key comes from the plugin, not from the module, so one stored picture serves
    // several modules hosting the same plugin. The cache is a shared instance that this fixture
    // doesn't empty, so an entry can outlast its test.
    static void storeSnapShot (JUCEAudioPluginModule& module, const juce::Image& picture)
    {
        ImagesCache::getInstance()->storeImage (VOXE::getPluginIdentifier (module.getPlugin()), picture);
    }
};

TEST_F (ModuleImagesTest, PlainBoxesAre108By40LogicalPixelsAndSetTheModuleTo100By32)
{
    struct Case
    {
        const char* what;
        bool pianoRoll;
        // The module's bounds before the picture is made. Just the position survives: the size
        // ends as 100 x 32 in each case.
        juce::Rectangle<float> stored;
        int scale;
        juce::Rectangle<int> expectedPicture;
        bool boxReaches104x36;   // the stored size shows in the first picture, clipped
    };

    // The picture is the 100 x 32 module plus 8 logical pixels each way, times the scale: 108 x 40
    // at scale 1, 216 x 80 at scale 2.
    const Case cases[] = {
        { "plain module, 100 x 32",          false, { 10, 20, 100, 32 }, 1, { 0, 0, 108, 40 }, false },
        { "piano roll saved at 200 x 80",    true,  { 10, 20, 200, 80 }, 1, { 0, 0, 108, 40 }, true },
        { "piano roll at scale 2",           true,  { 10, 20, 100, 32 }, 2, { 0, 0, 216, 80 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        testkit::TopLevelGraph root;
        // The cast gives both branches one pointer type; without it the conditional operator finds
        // no common type for the two classes.
        VOXE::Module* module = c.pianoRoll ? (VOXE::Module*) new PianoRollModule() : new testkit::TestModule ("m");
        root.add (module);
        // Has to come before the picture, which is drawn from the stored size and then resets the
        // module to 100 x 32.
        module->setBounds (c.stored.getX(), c.stored.getY(), c.stored.getWidth(), c.stored.getHeight());

        const ModuleImages pictures (c.scale);
        pictures.createModuleImage (*module);

        auto* images = getModuleImages (*module);
        ASSERT_NE (images, nullptr);
        EXPECT_EQ (sizeOf (images->normalImage), c.expectedPicture);
        EXPECT_EQ (sizeOf (images->selectedImage), c.expectedPicture);
        EXPECT_TRUE (images->normalImage.isARGB());
        EXPECT_EQ (boundsOf (*module), juce::Rectangle<float> (10, 20, 100, 32));

        const int s = c.scale;
        // At scale 1 the point (50, 24) is inside the box but right of the area where the icon
        // test looks, which ends at x = 33, so a piano roll's icon doesn't disturb the check.
        EXPECT_TRUE (isColour (images->normalImage.getPixelAt (50 * s, 24 * s), boxColour));
        EXPECT_TRUE (isColour (images->selectedImage.getPixelAt (50 * s, 24 * s), boxColour.brighter (0.3f)));
        // Both sides are booleans: a 100 x 32 box leaves the corner transparent, while the 200 x
        // 80 one runs past the picture's edge and fills it.
        EXPECT_EQ (images->normalImage.getPixelAt (107 * s, 39 * s).getAlpha() == 0, ! c.boxReaches104x36) << "corner";
        // At scale 1, (104, 36) is outside a 100 x 32 box yet inside the 108 x 40 picture, so the
        // box colour shows there if the stored size was drawn.
        EXPECT_EQ (isColour (images->normalImage.getPixelAt (104 * s, 36 * s), boxColour), c.boxReaches104x36);
    }

    // A project file may hold any size: the picture comes out all the same.
    testkit::TopLevelGraph root;
    auto* module = root.add (new testkit::TestModule ("m"));
    // Not-a-number fails ordinary comparisons, so a plain limit check can let it through, and
    // 1.0e30 is beyond the range of int, where a conversion is undefined.
    module->setBounds (10, 20, std::numeric_limits<float>::quiet_NaN(), 1.0e30f);
    ModuleImages (1).createModuleImage (*module);
    EXPECT_EQ (sizeOf (getModuleImages (*module)->normalImage), juce::Rectangle<int> (0, 0, 108, 40));
    EXPECT_EQ (boundsOf (*module), juce::Rectangle<float> (10, 20, 100, 32));
}

TEST_F (ModuleImagesTest, TheStructureIsKeptAndRefilledWithTheModulesOneReference)
{
    testkit::TopLevelGraph root;
    auto* module = root.add (new testkit::TestModule ("m"));
    const ModuleImages pictures (1);

    pictures.createModuleImage (*module);
    // A plain pointer, which adds no reference; a counted one would raise the count checked below
    // to 2.
    auto* first = getModuleImages (*module);
    // This copy shares its pixels with the original and keeps them alive. The second rendering
    // therefore can't reuse their address, and comparing the two pointers really tells whether a
    // new image was made.
    const auto firstPicture = first->normalImage;
    pictures.createModuleImage (*module);

    // The same structure has to be refilled, so that a pointer taken before a renewal still leads
    // to the current pictures.
    EXPECT_EQ (getModuleImages (*module), first);
    EXPECT_EQ (first->getReferenceCount(), 1);
    EXPECT_NE (first->normalImage.getPixelData(), firstPicture.getPixelData()) << "rendered anew";
}

TEST_F (ModuleImagesTest, PianoRollsAndGraphsCarryTheirIconOthersNone)
{
    testkit::TopLevelGraph root;
    auto* pianoRoll = root.add (new PianoRollModule());
    auto* subGraph = root.add (new VOXE::Graph());
    auto* plain = root.add (new testkit::TestModule ("x"));

    const ModuleImages pictures (1);
    // In pixels at scale 1. The plain module's count of 0 also depends on the light text of its
    // name staying out of this area.
    const juce::Rectangle<int> iconArea (7, 2, 26, 26);

    // The casts give the braced list a single element type, without which the loop can't deduce
    // one.
    for (auto* module : { (VOXE::Module*) pianoRoll, (VOXE::Module*) subGraph, (VOXE::Module*) plain })
    {
        module->setBounds (0, 0, 100, 32);
        pictures.createModuleImage (*module);
    }

    EXPECT_GT (countPixels (getModuleImages (*pianoRoll)->normalImage, iconArea, isLight), 10);
    EXPECT_GT (countPixels (getModuleImages (*subGraph)->normalImage, iconArea, isLight), 10);
    EXPECT_EQ (countPixels (getModuleImages (*plain)->normalImage, iconArea, isLight), 0);

    testsupport::keepScreenshot (getModuleImages (*pianoRoll)->normalImage, "module_picture_piano_roll");
}

TEST_F (ModuleImagesTest, APhotographedPluginShowsThePhotographWithItsNameBelow)
{
    struct Case
    {
        const char* what;
        int scale;
        juce::Image snapShot;
        juce::Rectangle<int> expectedPicture;
        juce::Rectangle<float> expectedModule;
        // False where the stored picture is turned down and the plain box is drawn instead.
        bool photographed;
    };

    // An accepted photograph has a strip of 14 logical pixels for the name below it, and the
    // module is 8 lower than the picture. At scale 2 that is 120 + 28 = 148 pixels, or 74 logical
    // ones, and 74 - 8 = 66. The short photograph would give 20 + 14 = 34 and is held at the plain
    // height of 40.
    const Case cases[] = {
        { "60 logical pixels high",     1, filledImage (100, 60, green),  { 0, 0, 108, 74 },  { 5, 5, 100, 66 }, true },
        { "the same at scale 2",        2, filledImage (200, 120, green), { 0, 0, 216, 148 }, { 5, 5, 100, 66 }, true },
        { "a short photograph",         1, filledImage (100, 20, green),  { 0, 0, 108, 40 },  { 5, 5, 100, 32 }, true },
        { "a failed capture's 3 x 3",   1, filledImage (3, 3, green),     { 0, 0, 108, 40 },  { 5, 5, 100, 32 }, false },
        { "far too high to picture",    1, filledImage (5, 9000, green),  { 0, 0, 108, 40 },  { 5, 5, 100, 32 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        testkit::TopLevelGraph root;
        auto* module = root.add (newPluginModule ("RackmereEditor"));
        // The cache key is derived from the plugin, so the test stops here if there is none.
        ASSERT_NE (module->getPlugin(), nullptr);
        module->setName ("Synth");
        module->setBounds (5, 5, 100, 60);
        storeSnapShot (*module, c.snapShot);

        ModuleImages (c.scale).createModuleImage (*module);

        const auto* images = getModuleImages (*module);
        EXPECT_EQ (sizeOf (images->normalImage), c.expectedPicture);
        EXPECT_EQ (boundsOf (*module), c.expectedModule);

        if (! c.photographed)
        {
            EXPECT_TRUE (isColour (images->normalImage.getPixelAt (50, 24), boxColour));
            // The checks below take their points from the photograph's height; for the 9000 high
            // one they would lie outside the 40 high picture.
            continue;
        }

        const int s = c.scale;
        const int photoHeight = c.snapShot.getHeight();
        // The strip right under the photograph: y from 60 to 74 for the first case, from 120 to
        // 148 at scale 2.
        const juce::Rectangle<int> nameArea (0, photoHeight, 100 * s, 14 * s);
        EXPECT_TRUE (isColour (images->normalImage.getPixelAt (50 * s, photoHeight / 2), green));
        // Mixing 30 % white into pure green lifts the two channels at 0 to 0.3 * 255 = 76.5,
        // rounded to 77, and leaves green at 255. This isn't the brighter (0.3f) of the plain box,
        // which would give about 58.
        EXPECT_TRUE (isColour (images->selectedImage.getPixelAt (50 * s, photoHeight / 2), juce::Colour (77, 255, 77)));
        EXPECT_GT (countPixels (images->normalImage, nameArea, isLight), 5);
        EXPECT_EQ (countPixels (images->selectedImage, nameArea, isLight), countPixels (images->normalImage, nameArea, isLight))
            << "the name is not lightened";
        // The photograph covers x from 0 to 100 * s - 1, so this is the first column to its right.
        EXPECT_EQ (images->normalImage.getPixelAt (100 * s, photoHeight / 2), juce::Colours::black) << "the right edge";
    }
}

TEST_F (ModuleImagesTest, ANewPhotographRenewsTheModulesOfThatPluginInTheGraphAndBelow)
{
    testkit::TopLevelGraph root;
    auto* inRoot = root.add (newPluginModule ("RackmereEditor"));
    auto* other = root.add (newPluginModule ("RackmereEffect"));
    auto* subGraph = root.add (new VOXE::Graph());
    // Goes into the sub-graph and not into the root, so an update has to descend to reach it.
    auto* nested = newPluginModule ("RackmereEditor");
    subGraph->addModule (nested);

    for (auto* module : { (VOXE::Module*) inRoot, (VOXE::Module*) other, (VOXE::Module*) subGraph, (VOXE::Module*) nested })
        module->setBounds (0, 0, 100, 32);

    // Showing the root: its own modules get pictures and a listener, the sub-graph's not yet.
    struct NoListener : JUCEAudioPluginModule::Listener
    {
        // Empty, because the test compares just the listener's address.
        void juceAudioPluginModuleCreatedSnapShot (JUCEAudioPluginModule*) override {}
    } listener;

    const ModuleImages pictures (1);
    pictures.createModuleImagesInGraph (*root.graph, &listener);
    EXPECT_EQ (inRoot->getListener(), &listener);
    EXPECT_EQ (other->getListener(), &listener);
    EXPECT_EQ (nested->getListener(), nullptr);
    EXPECT_NE (getModuleImages (*subGraph), nullptr);
    EXPECT_EQ (getModuleImages (*nested), nullptr);

    // Both plugins get a new photograph, but the update names one. The other module's unchanged
    // height of 40 then shows that it was left alone, not that it had no photograph to show.
    storeSnapShot (*inRoot, filledImage (100, 60, green));
    storeSnapShot (*other, filledImage (100, 60, green));
    // Runs after the photographs are stored, since it draws from the cache. The nested module has
    // no pictures yet, so the call has to create them there, not just refresh existing ones.
    pictures.updateModuleImages (*root.graph, inRoot->getPlugin()->getPluginDescription().fileOrIdentifier);

    EXPECT_EQ (sizeOf (getModuleImages (*inRoot)->normalImage), juce::Rectangle<int> (0, 0, 108, 74));
    ASSERT_NE (getModuleImages (*nested), nullptr);
    EXPECT_EQ (sizeOf (getModuleImages (*nested)->normalImage), juce::Rectangle<int> (0, 0, 108, 74));
    EXPECT_EQ (sizeOf (getModuleImages (*other)->normalImage), juce::Rectangle<int> (0, 0, 108, 40)) << "another plugin";
}

//==============================================================================
TEST_F (ModuleImagesTest, OneSnapShotOfTheEditorRenewsBothModulesHostingThePlugin)
{
    graphdrawingtest::EditorScene scene;
    auto* shown = scene.root.add (newPluginModule ("RackmereEditor"));
    auto* subGraph = scene.root.add (new VOXE::Graph());
    auto* nested = newPluginModule ("RackmereEditor");
    subGraph->addModule (nested);
    ASSERT_NE (shown->getPlugin(), nullptr);

    // The picture of an earlier run must not answer for this one.
    storeSnapShot (*shown, filledImage (1, 1, juce::Colours::red));

    shown->setName ("Editor");
    shown->setBounds (0, 0, 100, 32);
    nested->setBounds (0, 0, 100, 32);
    // Set before the scene is shown, as the sizes expected below are those of scale 1.
    scene.view().setPictureScale (1);
    scene.show();
    EXPECT_EQ (shown->getListener(), &scene.view());
    // A height of 32 means that the 1 x 1 picture was turned down. The wait below relies on this
    // start value: with a taller module it would end at once.
    EXPECT_EQ (boundsOf (*shown).getHeight(), 32.0f);

    // The editor's window at the top right, out of the other display tests' way.
    shown->editorX = 1180;
    shown->editorY = 440;
    ASSERT_NE (shown->openEditor(), nullptr);
    // The module's height serves as the signal, since making a picture from the new photograph
    // also resets the module's bounds.
    const bool renewed = testsupport::runMessageLoopUntil ([&] { return boundsOf (*shown).getHeight() > 32.0f; });
    // The window is closed before the wait's result is asserted: a failed ASSERT returns at once
    // and would leave it open for later tests.
    shown->closeEditor();
    VOXE::JUCEModuleWindow::deletePluginWindowForModule (shown);
    ASSERT_TRUE (renewed);

    // The 200 x 100 editor in a box 100 wide: 50 high, the name below.
    for (auto* module : { shown, nested })
    {
        const auto* images = getModuleImages (*module);
        ASSERT_NE (images, nullptr);
        // 50 for the photograph and 14 for the name make 64; less 8, the module is 56 high, above
        // the 32 the wait compares with.
        EXPECT_EQ (sizeOf (images->normalImage), juce::Rectangle<int> (0, 0, 108, 64));
        EXPECT_EQ (boundsOf (*module).getHeight(), 56.0f);
        EXPECT_TRUE (isColour (images->normalImage.getPixelAt (50, 25), green));
        EXPECT_TRUE (isColour (images->selectedImage.getPixelAt (50, 25), juce::Colour (77, 255, 77)));
    }

    testsupport::keepScreenshot (getModuleImages (*shown)->normalImage, "module_picture_photographed");
}

} // namespace
