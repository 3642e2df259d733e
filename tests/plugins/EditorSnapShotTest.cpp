// Pictures of plugin editors for the graph editor's module boxes: the thumbnail's size
// rules, the capture's scaling of physical pixels, and the whole path under an X server
// with the project's green "RackmereEditor" plugin, 2 s after its window opens.

#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/PluginEditorGuiTest.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "gui/ImagesCache.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/audio_processor_editor_capture/createSnapShotForPlugin.h"
#include "misc/nativeUtils.h"
#include "tests/engine/GraphTestKit.h"
#include "tests/plugins/TestPluginFiles.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/XScreenshot.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace
{
using testkit::retained;
using VOXE::JUCEAudioPluginModule;

const juce::Colour green (0xff00ff00);

juce::Image filled (juce::Image::PixelFormat format, int width, int height, juce::Colour colour)
{
    juce::Image image (format, width, height, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), colour);
    return image;
}

/** Uses the framework's drawing: the default look-and-feel draws the system's own images. */
class SnapShotThumbnail : public testsupport::GuiTest {};

TEST_F (SnapShotThumbnail, FollowsTheBoxWidthAndKeepsTinyPicturesForWhatCannotBeScaled)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* what;
        int pictureWidth, pictureHeight;
        float boxWidth;
        bool retina;
        int expectedWidth, expectedHeight;
    };

    const Case cases[] = {
        { "box 100, picture 400 x 300",        400, 300, 100.0f,  false, 100,  75 },
        { "the same on a Retina screen",       400, 300, 100.0f,  true,  200,  150 },
        { "fractional box width",              200, 100, 100.9f,  false, 100,  50 },
        { "box at the cap",                    200, 100, 4096.0f, false, 4096, 2048 },
        { "box width NaN",                     200, 100, nan,       false, 3, 3 },
        { "box width infinite",                200, 100, infinity,  false, 3, 3 },
        { "box width 1e9",                     200, 100, 1.0e9f,    false, 3, 3 },
        { "box just above the cap",            200, 100, 4097.0f,   false, 3, 3 },
        { "box of 10",                         200, 100, 10.0f,     false, 3, 3 },
        { "negative box",                      200, 100, -200.0f,   false, 3, 3 },
        { "picture 10 wide",                   10, 100,  100.0f,    false, 3, 3 },
        { "picture 10 high",                   200, 10,  100.0f,    false, 3, 3 },
        { "thumbnail would be 10 high",        200, 20,  100.0f,    false, 3, 3 },
        { "6 high, 12 on a Retina screen",     200, 12,  100.0f,    true,  200, 12 },
        { "5.5 high, 10 on a Retina screen",   200, 11,  100.0f,    true,  3, 3 },
        { "thumbnail would be 40,000 high",    11, 4400, 100.0f,    false, 3, 3 },
        { "no picture",                        0, 0,     100.0f,    false, 3, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        const auto picture = c.pictureWidth > 0 ? filled (juce::Image::ARGB, c.pictureWidth, c.pictureHeight, green)
                                                : juce::Image();
        const auto thumbnail = makeSnapShotThumbnail (picture, c.boxWidth, c.retina);

        ASSERT_TRUE (thumbnail.isValid());
        EXPECT_EQ (thumbnail.getWidth(), c.expectedWidth);
        EXPECT_EQ (thumbnail.getHeight(), c.expectedHeight);
        EXPECT_TRUE (isRGB32 (thumbnail));

        // Enlarging blends with 8-bit weights summing to 255: full green may come out as 254.
        const auto centre = thumbnail.getPixelAt (thumbnail.getWidth() / 2, thumbnail.getHeight() / 2);
        EXPECT_EQ (centre.getRed(), 0);
        EXPECT_EQ (centre.getBlue(), 0);
        EXPECT_GE (centre.getGreen(), c.expectedWidth > 3 ? 254 : 0);
        EXPECT_LE (centre.getGreen(), c.expectedWidth > 3 ? 255 : 0);
    }
}

TEST_F (SnapShotThumbnail, ARetinaCaptureIsHalvedAndAnOrdinaryOneTakenAsItIs)
{
    // 400 x 200 physical pixels: left half red, right half blue.
    auto physical = filled (juce::Image::ARGB, 400, 200, juce::Colours::red);
    physical.clear ({ 200, 0, 200, 200 }, juce::Colours::blue);

    const auto halved = fitCaptureToPoints (physical, 200, 100, true);
    ASSERT_EQ (halved.getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (halved.getPixelAt (50, 50), juce::Colours::red);
    EXPECT_EQ (halved.getPixelAt (150, 50), juce::Colours::blue);

    // Without a Retina screen, or when the capture is not much wider, no scaling.
    const auto cropped = fitCaptureToPoints (physical, 200, 100, false);
    ASSERT_EQ (cropped.getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (cropped.getPixelAt (150, 50), juce::Colours::red);

    const auto slightlyWider = fitCaptureToPoints (physical, 300, 210, true);
    ASSERT_EQ (slightlyWider.getBounds(), juce::Rectangle<int> (0, 0, 300, 210));
    EXPECT_EQ (slightlyWider.getPixelAt (250, 50), juce::Colours::blue);
    EXPECT_EQ (slightlyWider.getPixelAt (250, 205).getAlpha(), 0);   // below the capture: cleared

    EXPECT_FALSE (fitCaptureToPoints ({}, 200, 100, true).isValid());
}

//==============================================================================
/** Counts what a module tells its listener. */
struct SnapShotListener : JUCEAudioPluginModule::Listener
{
    void juceAudioPluginModuleCreatedSnapShot (JUCEAudioPluginModule* module) override
    {
        ++calls;
        lastModule = module;
    }

    int calls = 0;
    JUCEAudioPluginModule* lastModule = nullptr;
};

/** A plugin module with a listener, its editor closed when the test ends. */
struct ModuleWithListener
{
    /** Its window's place on the screen: ctest runs the tests at once, each in a process of
        its own, and the screen shows whatever window is on top. The top right is left to
        these tests; each test's windows have a row of their own there. */
    ModuleWithListener (const char* pluginName, float boxWidth, juce::Point<int> windowPlace)
        : module (retained (new JUCEAudioPluginModule (testplugins::instantiate (testplugins::vst2Plugin (pluginName)))))
    {
        module->setListener (&listener);
        module->setBounds (0.0f, 0.0f, boxWidth, 60.0f);
        module->editorX = windowPlace.x;
        module->editorY = windowPlace.y;
    }

    ~ModuleWithListener()
    {
        module->closeEditor();
        VOXE::JUCEModuleWindow::deletePluginWindowForModule (module.get());
    }

    juce::String id() const     { return VOXE::getPluginIdentifier (module->getPlugin()); }

    SnapShotListener listener;
    decltype (retained<JUCEAudioPluginModule> (nullptr)) module;
};

class EditorSnapShot : public testsupport::PluginEditorGuiTest
{
protected:
    static ImagesCache& cache()     { return *ImagesCache::getInstance(); }

    /** A picture no snapshot makes, so that a test sees whether one was stored. */
    static void storeMarker (const juce::String& id)
    {
        cache().storeImage (id, filled (juce::Image::RGB, 1, 1, juce::Colours::red));
    }

    static int entriesWithId (const juce::String& id)
    {
        int count = 0;

        for (const auto& entry : cache().getImages())
            count += entry.id == id ? 1 : 0;

        return count;
    }

    static void runFor (int milliseconds)
    {
        testsupport::runMessageLoopUntil ([] { return false; }, milliseconds);
    }
};

TEST_F (EditorSnapShot, TwoSecondsAfterTheEditorOpensTheBoxGetsAPictureOfIt)
{
    ModuleWithListener plugin ("RackmereEditor", 100.0f, { 1180, 20 });
    ASSERT_NE (plugin.module->getPlugin(), nullptr);
    storeMarker (plugin.id());

    const auto opened = juce::Time::getMillisecondCounterHiRes();
    ASSERT_NE (plugin.module->openEditor(), nullptr);

    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return plugin.listener.calls > 0; }));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - opened, 1900.0);
    EXPECT_EQ (plugin.listener.lastModule, plugin.module.get());

    // The 200 x 100 editor in a box 100 wide; all of it the plugin's own green, so the
    // window's border around the editor was clipped away.
    const auto picture = plugin.module->getPluginImage();
    testsupport::keepScreenshot (picture, "editor_snapshot_thumbnail");
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 100, 50));
    EXPECT_EQ (cache().getImage (plugin.id()).getPixelData(), picture.getPixelData());
    EXPECT_EQ (entriesWithId (plugin.id()), 1);

    for (const auto& point : { juce::Point<int> (50, 25), juce::Point<int> (0, 0), juce::Point<int> (99, 49) })
        EXPECT_EQ (picture.getPixelAt (point.x, point.y), green) << point.toString();

    // One picture per window.
    runFor (2500);
    EXPECT_EQ (plugin.listener.calls, 1);
}

TEST_F (EditorSnapShot, ASecondModuleOfTheSamePluginOverwritesThePicture)
{
    ModuleWithListener first ("RackmereEditor", 100.0f, { 1180, 160 });
    ModuleWithListener second ("RackmereEditor", 60.0f, { 1390, 160 });
    ASSERT_EQ (first.id(), second.id());

    ASSERT_NE (first.module->openEditor(), nullptr);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return first.listener.calls > 0; }));
    EXPECT_EQ (first.module->getPluginImage().getWidth(), 100);

    ASSERT_NE (second.module->openEditor(), nullptr);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return second.listener.calls > 0; }));

    EXPECT_EQ (entriesWithId (first.id()), 1);
    EXPECT_EQ (second.module->getPluginImage().getBounds(), juce::Rectangle<int> (0, 0, 60, 30));
    EXPECT_EQ (first.module->getPluginImage().getBounds(), juce::Rectangle<int> (0, 0, 60, 30));
    EXPECT_EQ (first.module->getPluginImage().getPixelAt (30, 15), green);
    EXPECT_EQ (first.listener.calls, 1);
}

TEST_F (EditorSnapShot, TheGenericEditorOfAPluginWithoutOneIsNotPictured)
{
    // Off the screen, out of the other tests' way: the window's timer runs all the same.
    ModuleWithListener plugin ("RackmereEffect", 100.0f, { 5000, 100 });
    ASSERT_NE (plugin.module->getPlugin(), nullptr);
    ASSERT_FALSE (plugin.module->getPlugin()->hasEditor());
    storeMarker (plugin.id());

    auto* window = VOXE::JUCEModuleWindow::getWindowFor (plugin.module.get());
    ASSERT_NE (window, nullptr);
    ASSERT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getAudioProcessorEditor()), nullptr);

    runFor (2600);
    EXPECT_EQ (plugin.listener.calls, 0);
    EXPECT_EQ (plugin.module->getPluginImage().getBounds(), juce::Rectangle<int> (0, 0, 1, 1));
}

TEST_F (EditorSnapShot, AFailedCaptureStoresATinyPictureAndStillTells)
{
    {
        ModuleWithListener plugin ("RackmereEditor", 100.0f, { 1390, 300 });
        storeMarker (plugin.id());

        // No window at all: nothing to picture, and no window is made for it.
        plugin.module->createPluginSnapShot();
        EXPECT_EQ (plugin.listener.calls, 0);
        EXPECT_EQ (VOXE::JUCEModuleWindow::findWindowFor (plugin.module.get()), nullptr);
        EXPECT_EQ (plugin.module->getPluginImage().getBounds(), juce::Rectangle<int> (0, 0, 1, 1));
    }

    struct Case
    {
        const char* what;
        std::function<void (VOXE::JUCEModule&)> placeWindow;
    };

    const Case cases[] = {
        { "window made but never shown", [] (VOXE::JUCEModule& module) { VOXE::JUCEModuleWindow::getWindowFor (&module); } },
        { "window off the screen",       [] (VOXE::JUCEModule& module) { module.openEditor()->setTopLeftPosition (5000, 100); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        ModuleWithListener plugin ("RackmereEditor", 100.0f, { 1390, 300 });
        storeMarker (plugin.id());

        c.placeWindow (*plugin.module);
        ASSERT_NE (VOXE::JUCEModuleWindow::findWindowFor (plugin.module.get()), nullptr);
        runFor (200);
        plugin.module->createPluginSnapShot();

        EXPECT_EQ (plugin.listener.calls, 1);
        EXPECT_EQ (plugin.module->getPluginImage().getBounds(), juce::Rectangle<int> (0, 0, 3, 3));
        EXPECT_EQ (entriesWithId (plugin.id()), 1);
    }
}

TEST_F (EditorSnapShot, ABoxWidthThatMakesNoSenseKeepsTheTinyPicture)
{
    for (const float width : { std::numeric_limits<float>::quiet_NaN(), 1.0e9f })
    {
        SCOPED_TRACE (width);

        ModuleWithListener plugin ("RackmereEditor", width, { 1180, 300 });
        ASSERT_NE (plugin.module->openEditor(), nullptr);
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return plugin.listener.calls > 0; }));

        EXPECT_EQ (plugin.module->getPluginImage().getBounds(), juce::Rectangle<int> (0, 0, 3, 3));
    }
}

TEST_F (EditorSnapShot, AModuleWithoutPluginHasNoPicture)
{
    auto empty = retained (new JUCEAudioPluginModule (nullptr));
    EXPECT_FALSE (empty->getPluginImage().isValid());
    empty->createPluginSnapShot();
}

} // namespace
