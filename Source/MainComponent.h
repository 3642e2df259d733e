#pragma once

#include "Source/SettingsFiles.h"
#include "audio/OxRemote/JUCEOxRemoteServer.h"
#include "audio/base/AudioPlayHeadEx.h"
#include "audio/devices/RackmereAudioDeviceManager.h"
#include "audio/groove/Groove.h"
#include "Source/MultiMidiSelectorComponent.h"
#include "audio/midi/MidiMessageCollectorEx.h"
#include "audio/misc/Metronome.h"
#include "audio/audiograph/VOXE/VOXE_Graph.h"
#include "misc/MostRecentFilesList.h"
#include "misc/UIDGenerator.h"
#include "misc/UndoManagerEx.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class AudioBlockRenderer;
class ComputerKeyboardToMidiTranslator;
class OxMidiKeyboardComponent;
class AudioGraphComponent;
class PianoRollModuleServices;
class PreferencesComponent;

namespace VOXE
{
    class AudioPin;
    class EventPin;
    class JUCEAudioPluginModule;
    class JUCEModule;
}

/**
    The content of the main window and the core of the host. It owns the root
    graph with its four fixed pins, the transport, the MIDI rows into and out of
    the graph, the swing groove, the metronome, the audio device manager and the
    preferences; it is the undo manager, the collector of the MIDI that does not
    come from a device (on-screen keyboard, remote notes), the menu-bar model, the
    command manager and the audio device callback.

    Construction builds the whole system in a fixed order and opens the audio
    device (through the preferences); destruction saves the settings files and
    tears everything down in the reverse order. Message thread, except the device
    callbacks and oxRemoteNoteOnOrOff.
*/
class MainComponent : public juce::Component,
                      public UndoManagerEx,
                      public MidiMessageCollectorEx,
                      public juce::MenuBarModel,
                      public juce::ApplicationCommandManager,
                      public juce::ApplicationCommandTarget,
                      public juce::Timer,
                      public JUCEOxRemoteServer::Listener,
                      public MultiMidiSelectorComponent::Listener,
                      public VOXE::GraphListener,
                      public juce::ChangeListener,
                      public juce::AudioIODeviceCallback,
                      public juce::FileDragAndDropTarget
{
public:
    static constexpr int numMidiRows = 6;
    static constexpr double defaultTempo = 125.0;
    static constexpr double minimumTempo = 30.0;
    static constexpr int keyboardHeight = 100;

    /** What the window shows. */
    enum ViewMode
    {
        PluginOnly = 1,                 // the shown module's editor alone
        PluginAndMidiKeyboard = 2,      // the editor above the on-screen keyboard
        NoView = 5,                     // nothing: the mode until start-up has chosen one
        ModularViewAndMidiKeyboard = 6, // the graph editor above the on-screen keyboard
        PluginsRack = 7                 // reserved: nothing builds it
    };

    /** The application's commands. The graph editor's are 200 to 202, the piano-roll
        window's 100 to 106. */
    enum CommandIDs
    {
        showPreferencesCommand = 1,
        quitCommand = 2,
        undoCommand = 3,
        redoCommand = 4,
        viewPluginOnlyCommand = 20,
        viewPluginAndMidiKeyboardCommand = 21,
        viewModularViewAndMidiKeyboardCommand = 22,
        viewPluginsRackCommand = 23,
        newProjectCommand = 25,
        openGraphCommand = 26,
        saveGraphCommand = 27,
        saveGraphAsCommand = 28,
        saveSubGraphAsCommand = 29,
        aboutCommand = 30
    };

    /** Items of the File menu's "Recent files" submenu: this id plus the entry's index. */
    static constexpr int firstRecentFileItemId = 100000;

    MainComponent();
    ~MainComponent() override;

    //==============================================================================
    // Transport settings

    /** Never below 30 BPM; the tempo field and clock following limit the top. */
    void setBPM (double bpm);
    double getBPM() const;

    void setShuffle (double amount);
    double getShuffle() const;

    void setMetronomeVolume (double volume);
    double getMetronomeVolume() const;

    //==============================================================================
    // Settings and shutdown

    /** Writes the known-plugin list, then prefs.xml. */
    void savePreferences();

    /** The user confirmed quitting: audio stops at once. */
    void prepareToClose();

    void closeAllPluginWindows();

    /** The preferences in a modal dialog; closing it writes the preferences file. */
    void showPreferences();
    /** The about box in a modal dialog, deleted when it closes. */
    void showAbout();
    juce::DialogWindow* getPreferencesWindow() const noexcept     { return preferencesWindow.getComponent(); }
    juce::DialogWindow* getAboutWindow() const noexcept           { return aboutWindow.getComponent(); }

    /** The first plugin module directly in the root graph, in rendering order (the
        first selected one when asked); null when there is none. */
    VOXE::JUCEAudioPluginModule* findFirstJUCEAudioPluginModule (bool onlySelected) const;

    /** Plugin files named at start-up; they load from the timer, once the window shows.
        Without any, the modular view shows at once. */
    void loadPlugins (const juce::StringArray& paths);
    const juce::StringArray& getPendingPlugins() const noexcept    { return pendingPlugins; }

    //==============================================================================
    // Projects

    /** Empties the project: no modules, no undo history, the modular view; the fixed
        pins come back when asked. Tempo, swing and metronome volume stay. */
    void newProject (bool addFixedPins);

    /** Asks for a project file (the framework's own dialog) and opens it; an opened
        file goes to the front of the recent files. */
    void open();

    /** Saves to the file last opened or saved in this run, or asks for one. */
    void save();

    /** Asks for a file (".gra" is added) and saves to it; a saved file goes to the
        front of the recent files. */
    void saveAs();

    /** Writes the project to the file, replacing it only once the new file is whole: a
        failure keeps the old file byte for byte, shows an alert and answers false. */
    bool saveProject (const juce::File& file);

    /** Stores the transport settings in the root graph and writes it as a graph file. */
    bool writeProjectToStream (juce::OutputStream& stream);

    /** Opens the project in the file. A file that is missing, damaged or of another kind
        changes nothing (the last two with an alert); a graph that cannot be restored
        leaves an empty project with its fixed pins and an alert. True when the project
        was loaded. */
    bool openProject (const juce::File& file);

    /** The same for a graph file held in a stream that can go back to its start. */
    bool openProjectFromStream (juce::InputStream& stream);

    /** After a load: every piano-roll module (in sub-graphs too) gets the undo manager,
        the commands and the id generator, its notes numbered afresh. */
    void postGraphLoad (VOXE::Graph* graph);

    /** One dragged ".gra" file: it opens without going into the recent files. */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The text of the alerts that end a failed open. */
    static constexpr const char* corruptedFileMessage = "Could not read Graph File - File corrupted (wrong checksum!)";
    static constexpr const char* wrongFileTypeMessage = "Wrong file type!";
    static constexpr const char* unsupportedVersionMessage = "Error loading Graph (version unsupported)!";

    //==============================================================================
    // Start-up plugins

    /** Loads the plugin file (with the format that recognises it) into the root graph at
        (x, y), wired to the fixed pins it has counterparts for. Null when it did not load. */
    juce::AudioPluginInstance* addPlugin (const juce::String& path, int x, int y);

    /** Whether the editors saved open are reopened on the next tick. */
    bool willReopenEditors() const noexcept                 { return reopenEditors; }

    //==============================================================================
    // View modes and layout

    /** Takes down what the window shows and builds the mode's content. A mode already
        shown is built again only when forced. */
    void setViewMode (ViewMode mode, bool force);
    ViewMode getViewMode() const noexcept                   { return viewMode; }

    /** The module whose editor the plugin views show: in the graph the editor shows
        (the root graph before there is an editor), the first selected module with an
        editor, else the first with an editor. */
    VOXE::JUCEModule* getFirstSelectedJUCEModule() const;

    /** The content size the shown editor needs, at least 550 x 300. */
    void computeBestWindowSize (int& width, int& height) const;
    /** The editor size the content leaves free; unchanged outside the plugin views. */
    void computeBestPluginSize (int& width, int& height) const;
    /** Fits the content (and so the window) to the shown editor; growOnly never shrinks it. */
    void resizeToBestSize (bool growOnly);
    /** The smallest content the window may be resized to; the frame is added. */
    void setMinimumSize (int width, int height);
    /** A second constrainer that setMinimumSize also gives the minimum to (the holder of a
        plugin editor in its own window, say); null for none. Not owned. */
    void setPluginWindowConstrainer (juce::ComponentBoundsConstrainer* constrainer) noexcept  { pluginWindowConstrainer = constrainer; }
    /** Takes the window's peer as its own, switches the peer's OpenGL presentation on and
        applies the view mode again. Nothing calls it: the main window does the first two
        itself when it is made. */
    void wasAddedToPeer (juce::ComponentPeer* peer);
    juce::ComponentPeer* getOwnPeer() const noexcept                { return ownPeer; }
    /** Asks a resizable plugin editor held in its own window to fill the content. */
    void resizePluginWindowIfPossible();

    /** Null until the modular view was first shown. */
    AudioGraphComponent* getAudioGraphComponent() const noexcept  { return graphEditor.get(); }
    /** What holds the shown editor in the plugin views: a window of its own for a
        plugin module, else a plain component. Null in the other views. */
    juce::Component* getPluginHolder() const noexcept             { return pluginHolder.get(); }
    juce::Component* getPluginEditor() const noexcept             { return pluginEditor; }

    /** Whether the graph editor shows a graph other than the root graph. */
    bool isSubGraphShown() const;

    /** What the Quit command does: by default the application's systemRequestedQuit. */
    std::function<void()> onQuitRequested;

    //==============================================================================
    // Audio

    void startAudio();
    void stopAudio();
    void prepareToPlay (double sampleRate, int blockSize);

    void audioDeviceIOCallbackWithContext (const float* const* inputChannels, int numInputChannels,
                                           float* const* outputChannels, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    /** One block, on the device's thread. */
    void audioDeviceIOCallback (const float* const* inputChannels, int numInputChannels,
                                float* const* outputChannels, int numOutputChannels, int numSamples);
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    /** One block when a host runs this engine as a plugin: the host's transport, MIDI
        and controllers in place of the device's, MIDI row 0 only. The graph's MIDI out
        comes back in the buffer. The processor is the host's side and is not used. */
    void processPluginVersion (juce::AudioProcessor* processor,
                               const float* const* inputChannels, int numInputChannels,
                               float* const* outputChannels, int numOutputChannels,
                               int numSamples, juce::MidiBuffer& midiMessages, juce::AudioPlayHead* hostPlayHead,
                               float* controllerValues, bool* controllerFlags, unsigned numControllers);

    /** A note from a remote-control client, played on MIDI row 0 in the next block.
        Any thread. Non-finite values are dropped. */
    void oxRemoteNoteOnOrOff (int clientId, float note, float velocity, bool isNoteOn) override;

    //==============================================================================
    // What the window and the tests reach

    RackmereAudioDeviceManager& getAudioDeviceManager() noexcept    { return deviceManager; }
    PreferencesComponent* getPreferences() const noexcept           { return preferences.load(); }
    juce::MidiKeyboardState& getKeyboardState() noexcept            { return keyboardState; }
    VOXE::Graph& getRootGraph() noexcept                            { return *rootGraph; }
    AudioPlayHeadEx& getPlayHead() noexcept                         { return *playHead; }
    AudioBlockRenderer& getBlockRenderer() noexcept                 { return *blockRenderer; }
    const std::atomic<float>* getCpuLoadAddress() const noexcept;
    const SettingsFiles& getSettingsFiles() const noexcept          { return settingsFiles; }
    MostRecentFilesList& getRecentFiles() noexcept                  { return recentFiles; }
    /** Null when the program runs without remote control. */
    JUCEOxRemoteServer* getRemoteBridge() const noexcept            { return remoteBridge; }

    //==============================================================================
    // The on-screen keyboard and the computer keyboard

    /** The keyboard strip below the editor or graph view; the view modes add it to this
        component or take it away. Its keys play into MIDI row 0. */
    OxMidiKeyboardComponent& getKeyboardComponent() noexcept        { return *keyboard; }
    int getKeyboardHeight() const noexcept                          { return keyboardHeight; }

    /** Puts the keyboard along the bottom: as wide as all its keys, centred, when they
        fit; otherwise as wide as this component, with its scroll buttons. */
    void layOutKeyboardStrip();

    /** A computer key by its scan-code number, played as a note on MIDI row 0. False
        while a modifier key is held, or when the key plays no part. Nothing passes the
        window's keys here yet. */
    bool handleVirtualKey (int keyNumber, bool isDown);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    /** The plugin view's holder window reports that it followed its editor's size. */
    void childBoundsChanged (juce::Component* child) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** An input row's device is replaced: the notes held through that row would never
        get their note-offs, so every graph input on the row ends them. Message thread,
        under the audio callback lock. */
    void ioAboutToChange (bool isInput, int row, const juce::String& oldName, const juce::String& newName) override;

    /** Puts the system's MIDI inputs into the input rows in order; for a first start,
        with no preferences saved. */
    void chooseDefaultMidiInputs();
    void timerCallback() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    void getAllCommands (juce::Array<juce::CommandID>&) override;
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;
    bool perform (const InvocationInfo&) override;
    using UndoManagerEx::perform;
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    juce::ApplicationCommandTarget* getFirstCommandTarget (juce::CommandID) override;

    void graphChanged (VOXE::Graph*, NotificationReason, uint64_t, uint64_t) override {}
    void graphDetachOrAttach (VOXE::Graph*, bool detached) override;

private:
    void addIOPinsToGraph();
    void storeProjectMetadata();
    void applyProjectMetadata();
    void loadStartupPlugins (const juce::StringArray& entries);
    void saveProjectAndRemember (const juce::File& file);
    void readPreferences();

    void takeDownView();
    void removeAllCommandsForTarget (juce::ApplicationCommandTarget* target);
    void deleteShownEditor();
    void buildPluginView();
    void buildModularView();

    MostRecentFilesList recentFiles { 10 };
    SettingsFiles settingsFiles;
    juce::MidiKeyboardState keyboardState;
    UIDGenerator eventIdGenerator;
    ShuffleGroove swingGroove;
    Metronome metronome;
    RackmereAudioDeviceManager deviceManager;

    VOXE::Graph* rootGraph = nullptr;
    std::unique_ptr<AudioPlayHeadEx> playHead;
    std::unique_ptr<AudioBlockRenderer> blockRenderer;
    std::unique_ptr<PianoRollModuleServices> pianoRollServices;
    std::atomic<PreferencesComponent*> preferences { nullptr };
    std::unique_ptr<PreferencesComponent> ownedPreferences;

    juce::StringArray pendingPlugins;
    bool reopenEditors = true;

    juce::Component::SafePointer<juce::DialogWindow> preferencesWindow, aboutWindow;

    ViewMode viewMode = (ViewMode) 0;
    std::unique_ptr<AudioGraphComponent> graphEditor;
    // The plugin views: the module shown, its editor (the module deletes it) and what holds it.
    VOXE::JUCEModule* shownModule = nullptr;
    juce::Component* pluginEditor = nullptr;
    std::unique_ptr<juce::Component> pluginHolder;
    bool holderIsWindow = false;
    bool editorIsResizable = false;
    juce::ComponentBoundsConstrainer* pluginWindowConstrainer = nullptr;
    juce::ComponentPeer* ownPeer = nullptr;
    std::unique_ptr<juce::FileChooser> fileChooser;

    VOXE::AudioPin* audioInPin = nullptr;
    VOXE::AudioPin* audioOutPin = nullptr;
    VOXE::EventPin* midiInPin = nullptr;
    VOXE::EventPin* midiOutPin = nullptr;

    JUCEOxRemoteServer* remoteBridge = nullptr;

    std::unique_ptr<OxMidiKeyboardComponent> keyboard;
    std::unique_ptr<ComputerKeyboardToMidiTranslator> computerKeyboard;

    JUCE_DECLARE_NON_COPYABLE (MainComponent)
};
