// Plugins named at start-up and the plugin views, with the project's test plugins; and
// projects whose plugins play or show their editors.

// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/shell/AppWindowTestKit.h"
#include "tests/support/XScreenshot.h"

#include "audio/audiograph/VOXE/VOXE_Connection.h"
#include "audio/audiograph/VOXE/VOXE_Pin.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "gui/components/AutoResizeHeavyWeightComponent.h"
#include "gui/opengl/OpenGLPresentation.h"
#include "tests/plugins/TestPluginFiles.h"

#include <atomic>
#include <thread>

namespace
{
    using testsupport::runMessageLoopUntil;

    /** The graph's own pins the module is wired with, as their names, sorted. */
    juce::StringArray wiringWithTheGraph (VOXE::Module& module)
    {
        juce::StringArray names;

        for (auto direction : { VOXE::In, VOXE::Out })
            for (auto type : { VOXE::Audio, VOXE::Events, VOXE::Automation })
                for (int p = 0; p < (int) module.getNumPins (direction, type); ++p)
                {
                    auto* pin = module.getPin (direction, type, p);

                    for (unsigned c = 0; c < pin->getNumConnections (direction); ++c)
                    {
                        auto* connection = pin->getConnections (direction)[c];
                        auto* other = direction == VOXE::In ? connection->getSourcePin() : connection->getDestinationPin();

                        if (other->getParentModule() == module.getParentGraph())
                            names.add (other->getName());
                    }
                }

        names.sort (false);
        return names;
    }

    juce::Point<float> positionOf (VOXE::Module& module)
    {
        float x, y, w, h;
        module.getBounds (x, y, w, h);
        return { x, y };
    }

    class StartupPluginLoading : public shelltest::AppWindowTest
    {
    protected:
        /** The module at that index of the root graph (a plugin's), or null. */
        VOXE::JUCEAudioPluginModule* pluginModule (unsigned index) const
        {
            auto& graph = main().getRootGraph();
            return index < graph.getNumModules() ? dynamic_cast<VOXE::JUCEAudioPluginModule*> (graph.getModule (index)) : nullptr;
        }

        /** Hands the list to the window, as the program does, and waits for the tick that loads it. */
        void start (const juce::StringArray& entries)
        {
            window->loadPlugins (entries);
            EXPECT_TRUE (runMessageLoopUntil ([this] { return main().getPendingPlugins().isEmpty(); }));
        }

        juce::TemporaryFile folderWithSpaces { "plugins with spaces" };
    };
}

TEST_F (StartupPluginLoading, ADashOptionAndAQuotedPathWithSpacesGiveOnePluginShownAlone)
{
    const auto folder = folderWithSpaces.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto plugin = folder.getChildFile ("My Editor.so");
    ASSERT_TRUE (testplugins::vst2Plugin ("RackmereEditor").copyFileTo (plugin));

    start (RackmereApplication::startupPluginList ("-NSDocumentRevisionsDebugMode \"" + plugin.getFullPathName() + "\"", {}));

    ASSERT_EQ (main().getRootGraph().getNumModules(), 1u);
    auto* module = pluginModule (0);
    ASSERT_NE (module, nullptr);
    EXPECT_EQ (positionOf (*module), juce::Point<float> (300.0f, 150.0f));
    EXPECT_EQ (wiringWithTheGraph (*module), juce::StringArray ({ "Audio In", "Audio Out", "MIDI In", "MIDI Out" }));

    // Shown alone: its editor in the holder window, glued above the main window.
    EXPECT_EQ (main().getViewMode(), MainComponent::PluginOnly);
    auto* holder = dynamic_cast<AutoResizeHeavyWeightComponent*> (main().getPluginHolder());
    ASSERT_NE (holder, nullptr);
    ASSERT_NE (main().getPluginEditor(), nullptr);
    EXPECT_EQ (main().getPluginEditor()->getParentComponent(), holder);
    EXPECT_EQ (holder->getWidth(), 200);
    EXPECT_EQ (holder->getHeight(), 100);
    EXPECT_TRUE (VOXE::JUCEModuleWindow::getActiveWindows().isEmpty()) << "the editor has no window of its own";
    EXPECT_FALSE (isUsingOpenGLBlitting (*window)) << "the window presents in software around the editor";

    // The editor paints its green inside the main window's area. The holder is a child
    // window of the main window: its bounds are within that window.
    const auto area = holder->getBounds() + window->getScreenPosition();
    EXPECT_TRUE (window->getScreenBounds().contains (area)) << area.toString() << " in " << window->getScreenBounds().toString();
    EXPECT_TRUE (runMessageLoopUntil ([&]
    {
        const auto shot = testsupport::captureScreenArea (area);
        return shot.isValid() && shot.getPixelAt (shot.getWidth() / 2, shot.getHeight() / 2) == juce::Colour (0xff00ff00);
    }, 5000));
    window->repaint();
    runMessageLoopUntil ([] { return false; }, 300);
    const auto shot = testsupport::captureScreenArea (window->getScreenBounds());
    testsupport::keepScreenshot (shot, "plugin_only");

    // Only the one editor is green: no stale picture of it elsewhere in the window.
    int greenPixels = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            greenPixels += shot.getPixelAt (x, y) == juce::Colour (0xff00ff00) ? 1 : 0;
    EXPECT_EQ (greenPixels, 200 * 100);

    // The modular view takes the holder away and gives the window its presentation back.
    main().setViewMode (MainComponent::ModularViewAndMidiKeyboard, false);
    EXPECT_EQ (main().getPluginHolder(), nullptr);
    EXPECT_TRUE (isUsingOpenGLBlitting (*window));
}

TEST_F (StartupPluginLoading, ABadMiddlePathOfThreeKeepsItsRowAndGivesTheModularView)
{
    // The last one named relative to the folder the program started in.
    const auto startedIn = juce::File::getCurrentWorkingDirectory();
    testplugins::vst2Plugin ("RackmereSynth").getParentDirectory().setAsCurrentWorkingDirectory();
    start ({ testplugins::vst2Plugin ("RackmereEffect").getFullPathName(),
             "/nowhere/Missing.so",
             "RackmereSynth.so" });
    startedIn.setAsCurrentWorkingDirectory();

    ASSERT_EQ (main().getRootGraph().getNumModules(), 2u);
    ASSERT_NE (pluginModule (0), nullptr);
    ASSERT_NE (pluginModule (1), nullptr);
    EXPECT_EQ (positionOf (*pluginModule (0)), juce::Point<float> (300.0f, 20.0f));
    EXPECT_EQ (positionOf (*pluginModule (1)), juce::Point<float> (300.0f, 280.0f));
    EXPECT_EQ (main().getViewMode(), MainComponent::ModularViewAndMidiKeyboard);
    EXPECT_EQ (main().getPluginHolder(), nullptr);

    // An instrument without audio inputs is not wired from "Audio In".
    EXPECT_FALSE (wiringWithTheGraph (*pluginModule (1)).contains ("Audio In"));
    EXPECT_TRUE (wiringWithTheGraph (*pluginModule (1)).contains ("Audio Out"));
}

TEST_F (StartupPluginLoading, NoArgumentsGiveTheModularViewAtOnce)
{
    EXPECT_NE (main().getViewMode(), MainComponent::ModularViewAndMidiKeyboard);
    window->loadPlugins ({});
    EXPECT_EQ (main().getViewMode(), MainComponent::ModularViewAndMidiKeyboard);
    EXPECT_EQ (main().getRootGraph().getNumModules(), 0u);
}

TEST_F (StartupPluginLoading, ASelfResizingEditorsHolderWindowFollowsIt)
{
    start ({ testplugins::vst2Plugin ("RackmereResizingEditor").getFullPathName() });
    ASSERT_EQ (main().getViewMode(), MainComponent::PluginOnly);

    auto* holder = main().getPluginHolder();
    ASSERT_NE (holder, nullptr);

    // The editor grows to 320 x 200 on its tenth idle call.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return holder->getWidth() == 320 && holder->getHeight() == 200; }, 5000))
        << holder->getWidth() << " x " << holder->getHeight();
    EXPECT_EQ (main().getPluginEditor()->getBounds(), juce::Rectangle<int> (0, 0, 320, 200));

    // Placed again for its new size: still centred over the main component (within the
    // window, the holder's parent).
    EXPECT_NEAR (holder->getBounds().getCentreX(), main().getBounds().getCentreX(), 4);
}

//==============================================================================
using ProjectsWithPlugins = StartupPluginLoading;

TEST_F (ProjectsWithPlugins, EditorsSavedOpenReopenOnceAndNewFirstCancels)
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("editors.gra");
    main().loadPlugins ({});
    ASSERT_NE (main().addPlugin (testplugins::vst2Plugin ("RackmereEffect").getFullPathName(), 300, 20), nullptr);
    ASSERT_NE (pluginModule (0)->openEditor(), nullptr);
    ASSERT_TRUE (main().saveProject (file));
    pluginModule (0)->closeEditor();

    ASSERT_TRUE (main().openProject (file));
    EXPECT_TRUE (main().willReopenEditors());
    ASSERT_TRUE (runMessageLoopUntil ([] { return VOXE::JUCEModuleWindow::getActiveWindows().size() == 1; }, 2000));

    // Its window goes (the module still says "open"); the next ticks leave it closed.
    VOXE::JUCEModuleWindow::deletePluginWindowForModule (pluginModule (0));
    runMessageLoopUntil ([] { return false; }, 400);
    EXPECT_TRUE (VOXE::JUCEModuleWindow::getActiveWindows().isEmpty());

    ASSERT_TRUE (main().openProject (file));
    main().newProject (true);
    EXPECT_FALSE (main().willReopenEditors());
    runMessageLoopUntil ([] { return false; }, 400);
    EXPECT_TRUE (VOXE::JUCEModuleWindow::getActiveWindows().isEmpty());
}

TEST_F (ProjectsWithPlugins, AProjectOpenedWhileTheDeviceRendersPlaysTheNewGraph)
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("played.gra");
    main().loadPlugins ({});
    ASSERT_NE (main().addPlugin (testplugins::vst2Plugin ("RackmereEffect").getFullPathName(), 300, 20), nullptr);
    ASSERT_TRUE (main().saveProject (file));

    // The device of this machine renders from its own thread all along.
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (main().openProject (file));
        auto* module = pluginModule (0);
        ASSERT_NE (module, nullptr);

        const auto* probe = testplugins::probeOf (*module->getPlugin());
        ASSERT_NE (probe, nullptr);
        const auto before = probe->blocksWithTimeInfo;
        EXPECT_TRUE (runMessageLoopUntil ([&] { return probe->blocksWithTimeInfo > before + 3; }, 3000))
            << "the opened graph's plugin is not played";
    }

    EXPECT_TRUE (audioRuns());
}
