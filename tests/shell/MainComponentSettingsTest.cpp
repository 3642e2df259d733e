// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

// X error handling is declared through the framework's X11 headers: before its GUI header.
#include "tests/support/GuiTest.h"
#include "tests/support/InertProcessor.h"

#include "tests/shell/ShellTestKit.h"

#include "Source/PreferencesComponent.h"
#include "audio/devices/NoAudioHardwareDevice.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "tests/support/ScopedFileSizeLimit.h"

#include <vector>

namespace
{
    // Fixture for tests that build a whole MainComponent against its own settings folder. The
    // tests put the component in an inner scope when they want its saved files: its destructor
    // writes the settings, so the files are complete once that scope has closed.
    class MainComponentSettings : public testsupport::GuiTest
    {
    protected:
        shelltest::ScopedSettingsFolder settings;

        // Returns the file's raw bytes, not parsed XML, so that line endings, the text before the
        // root element and the attribute order can be compared exactly. If the file cannot be
        // loaded the block stays empty.
        juce::MemoryBlock prefsBytes() const
        {
            juce::MemoryBlock bytes;
            settings.file ("prefs.xml").loadFileAsData (bytes);
            return bytes;
        }
    };
}

TEST_F (MainComponentSettings, FirstStartWritesThePreferencesFileInItsExactLayoutAfterThePluginList)
{
    std::vector<juce::String> written;
    // The observer is shared by the whole process and the lambda refers to a local vector. It is
    // cleared after the inner scope, late enough to record the writes of the destructor, and
    // before the vector goes away.
    SettingsFiles::writeObserverForTests() = [&] (const juce::File& f) { written.push_back (f.getFileName()); };

    {
        MainComponent main;
        EXPECT_EQ (main.getBPM(), 125.0);
        EXPECT_EQ (main.getMetronomeVolume(), 0.0);
        EXPECT_EQ (main.getShuffle(), 0.0);
        ASSERT_NE (main.getPreferences(), nullptr);
        EXPECT_TRUE (main.getPreferences()->isMultiThreadedRenderingActive());
        EXPECT_NE (main.getAudioDeviceManager().getCurrentAudioDevice(), nullptr) << "some device always plays";
    }

    SettingsFiles::writeObserverForTests() = nullptr;

    const auto text = prefsBytes().toString();
    // The word Preferences stands on a line of its own between the XML declaration and the root
    // element, and lines end in CR LF. The tempo is written with a decimal, 125.0, even when it is
    // whole.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\nPreferences\r\n"
                                  "<AudioMidiPreferences multithreaded_rendering=\"1\" bpm=\"125.0\"")) << text;

    // Because of that extra line the file is read back through SettingsFiles and not handed
    // straight to an XML parser.
    const auto parsed = SettingsFiles::read (settings.file ("prefs.xml"));
    ASSERT_NE (parsed, nullptr) << text;
    ASSERT_NE (parsed->getChildByName ("MidiInputs"), nullptr);
    // A MIDI row with no device is stored as this text, not left out of the file.
    EXPECT_EQ (parsed->getChildByName ("MidiInputs")->getStringAttribute ("row5"), "[ None ]");

    // Comparing the whole vector checks the order and also that no file is written twice.
    EXPECT_EQ (written, (std::vector<juce::String> { "mostRecentFiles.xml", "pluginList.xml", "prefs.xml" }));
}

TEST_F (MainComponentSettings, SecondStartRestoresTempoSwitchDeviceAndRecentFiles)
{
    const auto project = settings.configFolder().getChildFile ("song.graph");
    ASSERT_TRUE (project.replaceWithText ("graph"));

    {
        MainComponent main;
        main.getRecentFiles().addFile (project, true);
        main.setBPM (97.5);
        main.getPreferences()->setMultiThreadedRenderingActive (false);

        auto& manager = main.getAudioDeviceManager();
        // The type is switched before the setup is fetched, because the setup belongs to the
        // current type. Passing true marks the choice as the user's own, which is what makes
        // JUCE's device manager include it in the state it saves.
        manager.setCurrentAudioDeviceType (NoAudioHardwareDeviceType::typeName, true);
        auto setup = manager.getAudioDeviceSetup();
        setup.sampleRate = 48000.0;
        setup.bufferSize = 256;
        // JUCE reports failure here as an error text, so an empty string means the device opened
        // with 48000 Hz and 256 samples.
        ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    }

    // The first component has been destroyed by now, so what this one knows can only come from the
    // files.
    MainComponent main;
    EXPECT_EQ (main.getBPM(), 97.5);
    ASSERT_EQ (main.getRecentFiles().size(), 1);
    EXPECT_EQ (main.getRecentFiles().getMostRecentFile (0), project);
    EXPECT_FALSE (main.getPreferences()->isMultiThreadedRenderingActive());

    auto* device = main.getAudioDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), juce::String (NoAudioHardwareDeviceType::typeName));
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
}

TEST_F (MainComponentSettings, TempoAndSwitchFromAHandWrittenFile)
{
    struct Case { const char* attributes; double bpm; bool multithreaded; };

    // A tempo of 20 is raised to the lower limit of 30, while 300 is kept. The second case leaves
    // the switch out: in a file that exists, a missing switch means off, although a start with no
    // file at all turns it on.
    for (const auto& c : { Case { "bpm=\"20\" multithreaded_rendering=\"1\"", 30.0, true },
                           Case { "bpm=\"300\"", 300.0, false } })
    {
        // Written anew on each pass, since the component of the pass before has saved its own file
        // over it.
        settings.write ("prefs.xml", juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\nPreferences\n"
                                                   "<AudioMidiPreferences ") + c.attributes + "/>\n");
        MainComponent main;
        EXPECT_EQ (main.getBPM(), c.bpm) << c.attributes;
        EXPECT_EQ (main.getPreferences()->isMultiThreadedRenderingActive(), c.multithreaded) << c.attributes;
    }
}

// No device state saved: the default device opens, and the MIDI rows the file names
// (which have no devices here yet) are written back as they were.
TEST_F (MainComponentSettings, SavedMidiRowsSurviveAStartWithoutDeviceState)
{
    // The escaped ampersand checks that a device name survives reading and writing without being
    // escaped twice or left escaped.
    settings.write ("prefs.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\nPreferences\n"
                                 "<AudioMidiPreferences multithreaded_rendering=\"1\" bpm=\"110.0\">\n"
                                 "  <MidiInputs row0=\"Keystation 49\" row1=\"[ None ]\"/>\n"
                                 "  <MidiOutputs row0=\"Synth &amp; Drums\"/>\n"
                                 "</AudioMidiPreferences>\n");
    {
        MainComponent main;
        EXPECT_EQ (main.getBPM(), 110.0);
        EXPECT_NE (main.getAudioDeviceManager().getCurrentAudioDevice(), nullptr);
    }

    const auto saved = SettingsFiles::read (settings.file ("prefs.xml"));
    ASSERT_NE (saved, nullptr);
    ASSERT_NE (saved->getChildByName ("MidiInputs"), nullptr);
    EXPECT_EQ (saved->getChildByName ("MidiInputs")->getStringAttribute ("row0"), "Keystation 49");
    EXPECT_EQ (saved->getChildByName ("MidiOutputs")->getStringAttribute ("row0"), "Synth & Drums");
}

TEST_F (MainComponentSettings, AFailedWriteKeepsTheOldFileByteForByte)
{
    { MainComponent main; }
    // The unnamed run before this leaves a complete file, which serves as the reference.
    const auto before = prefsBytes();
    // The file has to be well over the 16 bytes allowed below, or a write cut short could not be
    // told from a whole one.
    ASSERT_GT (before.getSize(), 100u);

    {
        MainComponent main;
        // A changed tempo makes the new content differ from the old, so a write that got through
        // would show up in the comparison.
        main.setBPM (140.0);
        // Writes stop after 16 bytes, as on a full disk.
        testsupport::ScopedFileSizeLimit limit (16);
        ASSERT_TRUE (limit.active);
        // Saved by hand while the limit is in force. The limit is declared after the component and
        // so ends before the component's destructor runs.
        main.savePreferences();
        EXPECT_EQ (prefsBytes(), before);
        // The rest of the shutdown writes again without the limit.
    }
}

TEST_F (MainComponentSettings, AnUnreadableFileStartsWithTheDefaults)
{
    // The element is never closed. The tempo of 90 is readable in the text but must not be picked
    // up: the expected 125 shows that nothing is taken from a damaged file.
    settings.write ("prefs.xml", "<?xml version=\"1.0\"?>\nPreferences\n<AudioMidiPreferences bpm=\"90\"");
    MainComponent main;
    EXPECT_EQ (main.getBPM(), 125.0);
    EXPECT_TRUE (main.getPreferences()->isMultiThreadedRenderingActive());
}

// The swing knob's groove and the undo history reach every piano-roll module, also one
// inside a sub-graph; the swing amount is the groove's.
TEST_F (MainComponentSettings, PianoRollModulesShareTheSwingGrooveAndUndoHistory)
{
    MainComponent main;
    EXPECT_EQ (main.getRootGraph().getNumPins (VOXE::In, VOXE::Audio), 1u);
    EXPECT_EQ (main.getRootGraph().getNumPins (VOXE::Out, VOXE::Events), 1u);

    auto* direct = new PianoRollModule();
    main.getRootGraph().addModule (direct);

    auto* subGraph = new VOXE::Graph();
    auto* nested = new PianoRollModule();
    // The nested module joins the sub-graph before the sub-graph joins the root, so adding a graph
    // must also reach the modules already inside it.
    subGraph->addModule (nested);
    main.getRootGraph().addModule (subGraph);

    ASSERT_NE (direct->getGroove(), nullptr);
    EXPECT_EQ (direct->getGroove(), nested->getGroove());
    // The component is itself the undo manager. The cast picks that base class, so that the
    // addresses compared are of the same type.
    EXPECT_EQ (direct->getUndoManager(), static_cast<UndoManagerEx*> (&main));

    main.setShuffle (0.3);
    EXPECT_EQ (direct->getGroove()->getAmount(), 0.3);
    EXPECT_EQ (main.getShuffle(), 0.3);
}

namespace
{
    /** The least a hosted plugin is: enough for a plugin module to wrap it. */
    class SilentInstance : public InertProcessor<juce::AudioPluginInstance>
    {
    public:
        explicit SilentInstance (juce::String pluginName) : name (std::move (pluginName)) {}

        // Fills in the name alone; the other fields keep the defaults of the description.
        void fillInPluginDescription (juce::PluginDescription& d) const override    { d.name = name; }
        const juce::String getName() const override                                 { return name; }

    private:
        juce::String name;
    };
}

// Only plugin modules directly in the root graph count; other editor modules are passed over.
TEST_F (MainComponentSettings, FindsTheFirstPluginModuleOrTheFirstSelectedOne)
{
    MainComponent main;
    auto& graph = main.getRootGraph();
    EXPECT_EQ (main.findFirstJUCEAudioPluginModule (false), nullptr);

    // Added ahead of the plugins, so a search that simply took the first module would fail.
    graph.addModule (new PianoRollModule());
    auto* first = new VOXE::JUCEAudioPluginModule (new SilentInstance ("first"));
    auto* second = new VOXE::JUCEAudioPluginModule (new SilentInstance ("second"));
    graph.addModule (first);
    graph.addModule (second);

    auto* subGraph = new VOXE::Graph();
    auto* nested = new VOXE::JUCEAudioPluginModule (new SilentInstance ("nested"));
    subGraph->addModule (nested);
    graph.addModule (subGraph);

    EXPECT_EQ (main.findFirstJUCEAudioPluginModule (false), first);
    // With nothing selected the answer is null; the search does not fall back to the first plugin.
    EXPECT_EQ (main.findFirstJUCEAudioPluginModule (true), nullptr);

    nested->setSelected (true);
    EXPECT_EQ (main.findFirstJUCEAudioPluginModule (true), nullptr);

    // Selecting the second one, not the first, shows that selection decides and not position.
    second->setSelected (true);
    EXPECT_EQ (main.findFirstJUCEAudioPluginModule (true), second);
}
