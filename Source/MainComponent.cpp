/*
 * Holds the application together: it owns the graph's renderer, the preferences and the views, and
 * is itself the command manager, the undo manager and the collector for row 0's MIDI. Audio enters
 * through audioDeviceIOCallback, which loads the published preferences pointer once and passes the
 * block to the renderer; while that pointer is null, device blocks are silent. Commands from menus
 * and keys end in perform, and each change of view passes through setViewMode, which takes the old
 * view down before it builds the next. Construction and destruction follow a strict order, because
 * the graph, play head and renderer refer to one another.
 */
#include "Source/MainComponent.h"

#include "Source/AboutComponent.h"
#include "Source/AudioBlockRenderer.h"
#include "Source/PreferencesComponent.h"
#include "audio/audiograph/AudioGraphComponent.h"
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "audio/audiograph/VOXE/VOXE_Pin.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEModule.h"
#include "audio/misc/ComputerKeyboardToMidiTranslator.h"
#include "audio/pianoroll/PianoRollModuleServices.h"
#include "audio/pianoroll/gui/PianoRollComponent.h"
#include "audio/plugins/AudioPluginToolBox.h"
#include "gui/ImagesCache.h"
#include "gui/components/OxMidiKeyboardComponent.h"
#include "gui/components/AutoResizeHeavyWeightComponent.h"
#include "gui/components/KeyboardFocusReturn.h"
#include "gui/components/SlateDocumentWindow.h"
#include "gui/opengl/OpenGLPresentation.h"

#include <cmath>

MainComponent::MainComponent()
    : UndoManagerEx (30000, 30)
{
    // The click starts silent and is heard only once something raises the volume.
    metronome.setBeepVolume (0.0);

    ImagesCache::getInstance()->setCacheFile (settingsFiles.imagesCache, true);
    AudioPluginToolBox::getInstance()->loadPluginList (settingsFiles.pluginList);

    rootGraph = new VOXE::Graph();
    rootGraph->addListener (this);
    // Matched by the release in the destructor, which gives up this component's hold on the graph.
    rootGraph->retain();
    // Provisional values, so the graph is prepared before any device exists; prepareToPlay repeats
    // this with the device's own rate and block size.
    rootGraph->prepareToPlay (44100.0, 512, false);
    addIOPinsToGraph();

    // Until a device starts, offsets are measured at the usual rate.
    MidiMessageCollectorEx::reset (44100.0);

    setOpaque (true);

    // Holding the focus itself keeps the application's commands targeted here until
    // the user clicks into an editor.
    setWantsKeyboardFocus (true);

    // Keys clicked on the keyboard reach the collector, and so MIDI row 0. Computer keys
    // play only through handleVirtualKey, never through the keyboard's focus.
    keyboard = std::make_unique<OxMidiKeyboardComponent> (keyboardState, juce::KeyboardComponentBase::horizontalKeyboard);
    keyboard->setOctaveForMiddleC (5);
    keyboardState.addListener (this);
    keyboard->clearKeyMappings();

    // Comes before the renderer, which keeps a reference to it. The graph keeps only a pointer,
    // which the destructor sets to null before the play head goes.
    playHead = std::make_unique<AudioPlayHeadEx> (true);
    rootGraph->setPlayHead (playHead.get());
    blockRenderer = std::make_unique<AudioBlockRenderer> (*rootGraph, *playHead, *this, metronome);

    // Piano-roll modules, wherever they come from, get the undo manager, the
    // commands, the note ids and the swing groove.
    pianoRollServices = std::make_unique<PianoRollModuleServices> (*this, this, eventIdGenerator, &swingGroove);
    pianoRollServices->attachToGraph (rootGraph);

    // Registered only now, because a block may arrive as soon as a device runs, and it needs the
    // renderer, the graph and the play head.
    startAudio();
    deviceManager.addChangeListener (this);

    onQuitRequested = []
    {
        if (auto* app = juce::JUCEApplication::getInstance())
            app->systemRequestedQuit();
    };

    // The default key mappings are taken from the registered commands, so registration has to come
    // first.
    registerAllCommandsForTarget (this);
    getKeyMappings()->resetToDefaultMappings();

    setSize (500, 500);
    setViewMode (NoView, false);

    // Opening the preferences opens the audio device: blocks may run from here on,
    // and render silence until the preferences are published.
    readPreferences();

    recentFiles.loadFromFile (settingsFiles.mostRecentFiles);

    computerKeyboard = std::make_unique<ComputerKeyboardToMidiTranslator> (this);

    // Remote clients may play from here on; their notes reach the collector on the
    // library's thread.
    remoteBridge = JUCEOxRemoteServer::getInstance (juce::File());

    if (remoteBridge != nullptr)
        remoteBridge->addListener (this);

    startTimer (100);
}

MainComponent::~MainComponent()
{
    stopTimer();

    // A dialog still open goes first: the preferences one shows the preferences
    // without owning them, and they go further down.
    preferencesWindow.deleteAndZero();
    aboutWindow.deleteAndZero();

    // Stopping the library tells the clients and joins its threads: no note arrives after this.
    if (remoteBridge != nullptr)
    {
        remoteBridge->removeListener (this);
        delete remoteBridge;
        remoteBridge = nullptr;
    }

    fileChooser.reset();

    // From here the device delivers no more blocks, so editors and modules can be taken apart
    // without a render in progress.
    deviceManager.closeAudioDevice();
    closeAllPluginWindows();

    if (recentFiles.saveToFile (settingsFiles.mostRecentFiles))
        SettingsFiles::notifyWritten (settingsFiles.mostRecentFiles);

    stopAudio();
    deviceManager.removeChangeListener (this);
    // Has to run while the preferences pointer is still published and the play head exists: it
    // writes the preferences through the one and reads the tempo from the other.
    savePreferences();
    // Done while the graph is alive, so no undo step outlives what it acts on.
    clearUndoHistory();

    computerKeyboard.reset();
    // Needs both the graph editor, whose commands it removes, and the shown module, which destroys
    // its own editor.
    takeDownView();

    // Undoes the registration made in buildModularView.
    if (graphEditor != nullptr)
        if (auto* holder = graphEditor->getViewport().getHolderComponent())
            holder->removeKeyListener (getKeyMappings());

    graphEditor.reset();
    keyboard.reset();

    // The pointer that the audio callback reads is cleared before the object behind it is deleted.
    preferences.store (nullptr);
    if (auto* inputs = ownedPreferences->getMultiMidiSelectorComponent (true))
        inputs->removeListener (this);
    ownedPreferences.reset();
    keyboardState.removeListener (this);

    pianoRollServices.reset();
    // The graph lets go of this listener and of the play head first. The renderer goes next, as it
    // holds references to both, then the hold on the graph, and the play head last.
    rootGraph->removeListener (this);
    rootGraph->setPlayHead (nullptr);
    blockRenderer.reset();
    rootGraph->release();
    rootGraph = nullptr;
    playHead.reset();
}

void MainComponent::readPreferences()
{
    // Constructing the preferences can start the device, so the pointer stays null until the
    // object is complete.
    preferences.store (nullptr);

    auto saved = SettingsFiles::read (settingsFiles.prefs);

    // A file with another root tag counts as no saved preferences at all: the MIDI inputs are
    // chosen by default and the tempo is the default one.
    if (saved != nullptr && ! saved->hasTagName ("AudioMidiPreferences"))
        saved.reset();

    ownedPreferences = std::make_unique<PreferencesComponent> (deviceManager, numMidiRows, saved.get());
    // Published only after construction has finished, so the audio thread cannot see a half-built
    // object.
    preferences.store (ownedPreferences.get());

    if (auto* inputs = ownedPreferences->getMultiMidiSelectorComponent (true))
        inputs->addListener (this);

    // Only without saved preferences, so that a user who chose no inputs does not get them back at
    // the next start.
    if (saved == nullptr)
        chooseDefaultMidiInputs();

    // A missing attribute gives the default tempo, and a damaged one is caught by setBPM.
    setBPM (saved != nullptr ? saved->getDoubleAttribute ("bpm", defaultTempo) : defaultTempo);
}

void MainComponent::addIOPinsToGraph()
{
    // The root graph's connection to the outside: a stereo audio pin and a MIDI pin in each
    // direction.
    audioInPin = new VOXE::AudioPin (VOXE::In, "Audio In", 2, 0);
    midiInPin = new VOXE::EventPin (VOXE::In, "MIDI In", 0);
    audioOutPin = new VOXE::AudioPin (VOXE::Out, "Audio Out", 2, 0);
    midiOutPin = new VOXE::EventPin (VOXE::Out, "MIDI Out", 0);

    rootGraph->addPin (audioInPin);
    rootGraph->addPin (midiInPin);
    rootGraph->addPin (audioOutPin);
    rootGraph->addPin (midiOutPin);

    audioInPin->setBounds (10, 10, 25, 10);
    midiInPin->setBounds (10, 30, 25, 10);
    audioOutPin->setBounds (800, 10, 25, 10);
    midiOutPin->setBounds (800, 30, 25, 10);
}

//==============================================================================
void MainComponent::setBPM (double bpm)
{
    // A NaN from a damaged file must not reach the transport.
    playHead->tempo.store (std::isfinite (bpm) ? juce::jmax (bpm, minimumTempo) : defaultTempo);
}

// Reads the transport's own tempo, so it also reports one that an external clock has written
// there.
double MainComponent::getBPM() const                  { return playHead->tempo.load(); }

void MainComponent::setShuffle (double amount)
{
    // The piano-roll services hold a pointer to this same groove, so its amount is changed under
    // the graph's lock.
    rootGraph->lock();
    swingGroove.setAmount (amount);
    rootGraph->unlock();
}

double MainComponent::getShuffle() const              { return swingGroove.getAmount(); }
void MainComponent::setMetronomeVolume (double volume) { metronome.setBeepVolume (volume); }
double MainComponent::getMetronomeVolume() const      { return metronome.getBeepVolume(); }

// The address points into the renderer, so whoever keeps it must drop it before this component is
// destroyed. The main window does that by setting its meter to null.
const std::atomic<float>* MainComponent::getCpuLoadAddress() const noexcept
{
    return blockRenderer->getCpuLoadAddress();
}

//==============================================================================
void MainComponent::savePreferences()
{
    // Written first, so the plugin list is saved even when there are no preferences to save.
    if (AudioPluginToolBox::getInstance()->savePluginList (settingsFiles.pluginList))
        SettingsFiles::notifyWritten (settingsFiles.pluginList);

    auto* prefs = preferences.load();

    if (prefs == nullptr)
        return;

    if (auto element = prefs->createXml())
    {
        // The tempo is not part of the preferences component; it is added to the root element,
        // where readPreferences looks for it.
        element->setAttribute ("bpm", getBPM());
        SettingsFiles::write (*element, settingsFiles.prefs, "Preferences");
    }
}

void MainComponent::prepareToClose()
{
    // Audio stops before the editor is destroyed. The destructor repeats both steps, which is
    // harmless: JUCE ignores a callback that is no longer registered, and deleteShownEditor leaves
    // its pointers null.
    stopAudio();
    deleteShownEditor();
}

void MainComponent::closeAllPluginWindows()
{
    for (int i = 0; i < (int) rootGraph->getNumModules(); ++i)
        if (auto* module = dynamic_cast<VOXE::JUCEModule*> (rootGraph->getModule (i)))
            module->closeEditor();
}

VOXE::JUCEAudioPluginModule* MainComponent::findFirstJUCEAudioPluginModule (bool onlySelected) const
{
    // Modules are searched in the graph's order. With onlySelected the result is null when no
    // plugin is selected, even if the graph contains some.
    for (int i = 0; i < (int) rootGraph->getNumModules(); ++i)
        if (auto* module = dynamic_cast<VOXE::JUCEAudioPluginModule*> (rootGraph->getModule ((unsigned) i)))
            if (! onlySelected || module->isSelected())
                return module;

    return nullptr;
}

namespace
{
    /** A dialog centred on the main component that the escape key closes, without a
        corner resizer. Its title bar is drawn like the main window's, with a close
        button; the framework's dialog also resizes its content when it swaps to a
        native title bar after taking the content's size. */
    void describeDialog (juce::DialogWindow::LaunchOptions& options, juce::Component& centreAround,
                         const juce::String& title, juce::Colour background, bool resizable)
    {
        options.useNativeTitleBar = false;
        options.dialogTitle = title;
        options.componentToCentreAround = &centreAround;
        options.dialogBackgroundColour = background;
        options.escapeKeyTriggersCloseButton = true;
        options.resizable = resizable;
        options.useBottomRightCornerResizer = false;
    }

    /** A dialog that is already open comes to the front instead of opening twice. */
    bool bringToFront (juce::DialogWindow* dialog)
    {
        if (dialog == nullptr)
            return false;

        dialog->toFront (true);
        return true;
    }

    /** Shows the dialog modally, centred on the component; when it closes, whenClosed
        runs and the keyboard focus goes back to where it was (else to the component). */
    juce::DialogWindow* launchModalDialog (juce::DialogWindow::LaunchOptions& options, juce::Component& owner,
                                           std::function<void()> whenClosed)
    {
        auto* dialog = options.create();
        // The framework centres the dialog before a resizable border widens it.
        dialog->centreAroundComponent (&owner, dialog->getWidth(), dialog->getHeight());

        // Created before the dialog becomes modal, because the dialog then takes the focus that is
        // to be restored.
        const KeyboardFocusReturn focusReturn (owner);
        // The last argument makes JUCE delete the dialog when it closes, so the caller must not
        // delete the returned pointer afterwards or use it without a check.
        dialog->enterModalState (true, juce::ModalCallbackFunction::create ([focusReturn, whenClosed] (int)
        {
            if (whenClosed != nullptr)
                whenClosed();

            focusReturn.restore();
        }), true);

        return dialog;
    }
}

void MainComponent::showPreferences()
{
    if (bringToFront (preferencesWindow))
        return;

    juce::DialogWindow::LaunchOptions options;
    describeDialog (options, *this, "Preferences", juce::Colour (0xff303030), true);
    // The preferences outlive the dialog: the audio thread reads them every block.
    options.content.setNonOwned (ownedPreferences.get());

    // Closing callbacks run asynchronously. If the destructor deletes an open dialog, the callback
    // can come when this component no longer exists.
    juce::Component::SafePointer<MainComponent> self (this);
    preferencesWindow = launchModalDialog (options, *this, [self]
    {
        if (self != nullptr)
            self->savePreferences();
    });
}

void MainComponent::showAbout()
{
    if (bringToFront (aboutWindow))
        return;

    juce::DialogWindow::LaunchOptions options;
    describeDialog (options, *this, "About", juce::Colour (0xff404040), false);
    // Built anew for each opening and deleted with the dialog, unlike the preferences.
    options.content.setOwned (new AboutComponent());
    aboutWindow = launchModalDialog (options, *this, nullptr);
}

//==============================================================================
void MainComponent::startAudio()
{
    deviceManager.addAudioCallback (this);
    // The one catch-all registration: a registration per device as well would
    // queue each of that device's messages twice.
    deviceManager.addMidiInputDeviceCallback ({}, this);
}

void MainComponent::stopAudio()
{
    deviceManager.removeMidiInputDeviceCallback ({}, this);
    // JUCE takes its callback lock here, so once this returns no block is still running through
    // this object.
    deviceManager.removeAudioCallback (this);
}

void MainComponent::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    prepareToPlay (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void MainComponent::prepareToPlay (double sampleRate, int blockSize)
{
    blockRenderer->prepareToPlay (sampleRate, blockSize);

    // Stays 0 until the first rendered chunk sets the real size.
    playHead->blockSize = 0;
    playHead->sampleRate = sampleRate;

    // The latency is later handed to the clock follower. Without a current device the earlier
    // value stands.
    if (auto* device = deviceManager.getCurrentAudioDevice())
        playHead->outputLatency = device->getOutputLatencyInSamples();

    // Prepared at every start, whatever the preference says, because each block decides for itself
    // whether to use the threads.
    rootGraph->prepareMultiThreadedProcessing ((unsigned) juce::SystemStats::getNumCpus());
    rootGraph->prepareToPlay (sampleRate, blockSize, false);
    metronome.setSampleRate (sampleRate);

    // Offsets of queued MIDI are in the device's samples.
    MidiMessageCollectorEx::reset (sampleRate);
}

void MainComponent::audioDeviceIOCallbackWithContext (const float* const* inputChannels, int numInputChannels,
                                                      float* const* outputChannels, int numOutputChannels,
                                                      int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    audioDeviceIOCallback (inputChannels, numInputChannels, outputChannels, numOutputChannels, numSamples);
}

void MainComponent::audioDeviceIOCallback (const float* const* inputChannels, int numInputChannels,
                                           float* const* outputChannels, int numOutputChannels, int numSamples)
{
    // Loaded once, so the null checks and the uses below concern the same object even if the
    // pointer changes during the block.
    auto* prefs = preferences.load();
    blockRenderer->renderBlock (inputChannels, numInputChannels, outputChannels, numOutputChannels, numSamples,
                                prefs != nullptr, prefs != nullptr && prefs->isMultiThreadedRenderingActive(),
                                prefs != nullptr ? prefs->getMultiMidiSelectorComponent (true) : nullptr,
                                prefs != nullptr ? prefs->getMultiMidiSelectorComponent (false) : nullptr);
}

void MainComponent::processPluginVersion (juce::AudioProcessor*,
                                          const float* const* inputChannels, int numInputChannels,
                                          float* const* outputChannels, int numOutputChannels,
                                          int numSamples, juce::MidiBuffer& midiMessages,
                                          juce::AudioPlayHead* hostPlayHead,
                                          float* controllerValues, bool* controllerFlags, unsigned numControllers)
{
    // Missing preferences do not silence a plugin block as they do a device block; they only turn
    // multithreaded rendering off.
    auto* prefs = preferences.load();
    blockRenderer->renderPluginBlock (inputChannels, numInputChannels, outputChannels, numOutputChannels,
                                      numSamples, midiMessages, hostPlayHead,
                                      controllerValues, controllerFlags, numControllers,
                                      prefs != nullptr && prefs->isMultiThreadedRenderingActive());
}

void MainComponent::oxRemoteNoteOnOrOff (int, float note, float velocity, bool isNoteOn)
{
    // A NaN would pass through the limits below unchanged, and converting it to int is undefined.
    if (! std::isfinite (note) || ! std::isfinite (velocity))
        return;

    // Limited before the conversion: a float beyond int's range has no int value.
    const auto noteNumber = (int) juce::jlimit (0.0f, 127.0f, note);
    // Velocity comes as 0 to 1 and is cut down, not rounded: 0.5 gives 63.5 and so 63. In MIDI, a
    // note-on with velocity 0 acts as a note-off.
    const auto velocityValue = (int) juce::jlimit (0.0f, 127.0f, velocity * 127.0f);

    // The status bytes for note-on and note-off on MIDI channel 1.
    const auto status = (isNoteOn ? 0x90 : 0x80);
    // The timestamp is in seconds on JUCE's high-resolution counter, the clock by which a
    // collector places messages inside a block.
    juce::MidiMessage message (status, noteNumber, velocityValue,
                               juce::Time::getMillisecondCounterHiRes() * 0.001);
    addMessageToQueue (message);
}

void MainComponent::graphDetachOrAttach (VOXE::Graph*, bool detached)
{
    // Takes the audio lock, so the graph's notification waits here until the block in progress has
    // finished.
    blockRenderer->setGraphDetached (detached);
}

void MainComponent::chooseDefaultMidiInputs()
{
    auto* inputs = ownedPreferences != nullptr ? ownedPreferences->getMultiMidiSelectorComponent (true) : nullptr;
    if (inputs == nullptr)
        return;

    // Inputs are assigned in the order of their names' list: the first to row 0, the second to row
    // 1, and so on.
    const auto names = MidiInputExManager::getInstance()->getMidiInputNames();
    for (int i = 0; i < names.size(); ++i)
        inputs->setComboBoxValue (i, names[i]);
}

void MainComponent::ioAboutToChange (bool, int row, const juce::String&, const juce::String&)
{
    // Called before the row's input changes. A key held on the old input could no longer send its
    // note-off, so each event pin fed by this row is told to panic.
    const auto numPins = (int) rootGraph->getNumPins (VOXE::In, VOXE::Events);
    for (int i = 0; i < numPins; ++i)
        if (auto* pin = dynamic_cast<VOXE::EventPin*> (rootGraph->getPin (VOXE::In, VOXE::Events, i)))
            if (pin->getCorrespondingHardwareIO() == row)
                pin->panic (true);
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // MIDI from the manager's enabled inputs already reaches the collector through
    // its catch-all registration; nothing more to register here.
}

//==============================================================================
bool MainComponent::isSubGraphShown() const
{
    // Also false before the modular view was first opened, as there is no editor then. The save
    // commands use this to choose between the project and a sub-graph.
    return graphEditor != nullptr && graphEditor->getAudioGraph() != nullptr
        && graphEditor->getAudioGraph() != rootGraph;
}

void MainComponent::setViewMode (ViewMode mode, bool force)
{
    // Taking a view down and building the next notifies listeners that may ask for a
    // view again; those requests are dropped.
    static bool switching = false;

    // Asking for the current mode does nothing unless force is set, which rebuilds the same view.
    if (switching || (! force && mode == viewMode))
        return;

    // Resets the flag on every way out of this method.
    const juce::ScopedValueSetter<bool> guard (switching, true);

    // Set before anything is built, because the build and layout methods read it.
    viewMode = mode;
    takeDownView();

    // The remaining modes build nothing, so the area stays empty.
    if (mode == PluginOnly || mode == PluginAndMidiKeyboard)
        buildPluginView();
    else if (mode == ModularViewAndMidiKeyboard)
        buildModularView();

    // The first view is built before the window shows; the window gives focus then.
    if (isShowing())
        grabKeyboardFocus();
}

void MainComponent::takeDownView()
{
    // The holder's window goes with the holder: an X child window needs no detaching.
    if (graphEditor != nullptr)
        removeAllCommandsForTarget (graphEditor.get());

    // Does nothing when no plugin view was up.
    deleteShownEditor();

    // The editor is only taken out, not deleted, so it still shows the same graph when the modular
    // view returns.
    if (graphEditor != nullptr)
        removeChildComponent (graphEditor.get());
}

void MainComponent::removeAllCommandsForTarget (juce::ApplicationCommandTarget* target)
{
    // The ids are asked from the target itself, so it must still be alive.
    juce::Array<juce::CommandID> ids;
    target->getAllCommands (ids);

    for (auto id : ids)
        removeCommand (id);
}

void MainComponent::deleteShownEditor()
{
    if (pluginEditor != nullptr && shownModule != nullptr)
    {
        // Taken out of the holder before it is destroyed, so the holder keeps no child that is
        // gone.
        if (pluginHolder != nullptr)
            pluginHolder->removeChildComponent (pluginEditor);

        // The module created the editor and has to destroy it; deleting it here would bypass the
        // module.
        shownModule->destroyEditor (pluginEditor);
        shownModule->enableSleeping (true);
    }

    // Cleared even when there was no editor, so that a second call finds nothing to do.
    pluginEditor = nullptr;
    shownModule = nullptr;
    holderIsWindow = false;
    editorIsResizable = false;
    pluginHolder.reset();
}

void MainComponent::buildPluginView()
{
    // The editor moves into the main window: its own window closes.
    closeAllPluginWindows();

    if (viewMode == PluginOnly)
        removeChildComponent (keyboard.get());
    else
        addAndMakeVisible (keyboard.get());

    // Null when the graph offers no suitable module; the view is then built with an empty holder.
    shownModule = getFirstSelectedJUCEModule();
    // An audio plugin's editor gets a holder with a window of its own, while any other module's
    // editor sits in an ordinary child component.
    holderIsWindow = dynamic_cast<VOXE::JUCEAudioPluginModule*> (shownModule) != nullptr;

    if (shownModule != nullptr)
    {
        pluginEditor = shownModule->createEditor (editorIsResizable);
        // Kept awake while its editor is shown; deleteShownEditor allows sleeping again.
        shownModule->enableSleeping (false);

        if (pluginEditor != nullptr && dynamic_cast<juce::AudioProcessorEditor*> (pluginEditor) != nullptr)
            pluginEditor->getProperties().set (VOXE::JUCEModuleWindow::forceWantKeysProperty, true);
    }

    if (holderIsWindow)
    {
        pluginHolder = std::make_unique<AutoResizeHeavyWeightComponent> (getTopLevelComponent(), this);
    }
    else
    {
        pluginHolder = std::make_unique<juce::Component>();
        addAndMakeVisible (pluginHolder.get());
    }

    if (pluginEditor != nullptr)
        pluginHolder->addAndMakeVisible (pluginEditor);

    // Only grows, so switching to a plugin with a small editor does not shrink a window the user
    // has enlarged.
    resizeToBestSize (true);
    resized();
    getTopLevelComponent()->repaint();

    // Without a peer there is no window yet to bring forward.
    if (getPeer() != nullptr)
        getTopLevelComponent()->toFront (true);
}

void MainComponent::buildModularView()
{
    addAndMakeVisible (keyboard.get());

    // The editor is created once and then kept through all later changes of view.
    const bool firstTime = graphEditor == nullptr;

    if (firstTime)
        graphEditor = std::make_unique<AudioGraphComponent> (*this, *this, eventIdGenerator);

    // Needed on every entry, because takeDownView removes these commands.
    registerAllCommandsForTarget (graphEditor.get());

    if (auto* holder = graphEditor->getViewport().getHolderComponent())
        holder->addKeyListener (getKeyMappings());

    addAndMakeVisible (graphEditor.get());

    resized();
    setMinimumSize (550, 300);

    // Done once, after the editor has its size. Setting the graph on every entry would throw the
    // user out of an opened sub-graph.
    if (firstTime)
        graphEditor->setGraph (rootGraph);

    getTopLevelComponent()->repaint();
}

VOXE::JUCEModule* MainComponent::getFirstSelectedJUCEModule() const
{
    // Scans in module order and returns the first match, or null.
    auto firstEditorModule = [] (VOXE::Graph& graph, bool onlySelected) -> VOXE::JUCEModule*
    {
        for (unsigned i = 0; i < graph.getNumModules(); ++i)
            if (auto* module = dynamic_cast<VOXE::JUCEModule*> (graph.getModule (i)))
                if (! onlySelected || module->isSelected())
                    return module;

        return nullptr;
    };

    // Once the editor exists, the graph it shows counts, which may be a sub-graph. A selected
    // module wins; without one, the first suitable module is taken.
    if (graphEditor != nullptr)
    {
        auto* shown = graphEditor->getAudioGraph();

        if (shown == nullptr)
            return nullptr;

        if (auto* selected = firstEditorModule (*shown, true))
            return selected;

        return firstEditorModule (*shown, false);
    }

    // Before that, only the root graph's first module is considered, and the result is null when
    // it is of another kind.
    return rootGraph->getNumModules() > 0 ? dynamic_cast<VOXE::JUCEModule*> (rootGraph->getModule (0)) : nullptr;
}

//==============================================================================
void MainComponent::computeBestWindowSize (int& width, int& height) const
{
    // The smallest size, which also stands when no editor is shown.
    width = 550;
    height = 300;

    const bool pluginView = viewMode == PluginOnly || viewMode == PluginAndMidiKeyboard;

    if (! pluginView || pluginEditor == nullptr || pluginHolder == nullptr)
        return;

    if (holderIsWindow)
    {
        // Leaves 10 pixels on each side of the editor: one of 800 x 600 asks for 820 x 620, plus
        // the keyboard's height in the view that has one.
        width = juce::jmax (550, pluginEditor->getWidth() + 20);
        height = juce::jmax (300, pluginEditor->getHeight() + 20);

        if (viewMode == PluginAndMidiKeyboard)
            height += keyboardHeight;
    }
    else
    {
        width = juce::jmax (550, pluginHolder->getWidth());
        height = juce::jmax (300, pluginHolder->getHeight());
    }
}

void MainComponent::computeBestPluginSize (int& width, int& height) const
{
    // In the other views the arguments stay untouched, so callers must initialise them.
    if (viewMode != PluginOnly && viewMode != PluginAndMidiKeyboard)
        return;

    // The reverse of the calculation above: the room left for the editor inside this component.
    width = getWidth() - 20;
    height = getHeight() - 20 - (viewMode == PluginAndMidiKeyboard ? keyboardHeight : 0);
}

void MainComponent::resizeToBestSize (bool growOnly)
{
    // A resizable plugin editor is fitted to the window; otherwise the window is fitted to the
    // editor.
    if (holderIsWindow && editorIsResizable)
    {
        resizePluginWindowIfPossible();
    }
    else
    {
        int bestWidth = 0, bestHeight = 0;
        computeBestWindowSize (bestWidth, bestHeight);

        if (auto* module = getFirstSelectedJUCEModule())
        {
            // Start out as the best size, so a module that leaves them alone changes nothing.
            int minimumWidth = bestWidth, minimumHeight = bestHeight;
            module->getMinimumSize (minimumWidth, minimumHeight);
            bestWidth = juce::jmax (bestWidth, minimumWidth);
            bestHeight = juce::jmax (bestHeight, minimumHeight);
        }

        // Room for the frame: 820 x 620 becomes 826 x 650.
        bestWidth += 6;
        bestHeight += 30;
        setMinimumSize (bestWidth, bestHeight);

        // With growOnly each side is treated separately: at 1000 x 600, a best size of 826 x 650
        // leads to 1000 x 650.
        if (growOnly)
            setSize (juce::jmax (getWidth(), bestWidth), juce::jmax (getHeight(), bestHeight));
        else
            setSize (bestWidth, bestHeight);
    }

    // Called explicitly, because setSize triggers no layout when the size stays the same.
    resized();
}

void MainComponent::setMinimumSize (int width, int height)
{
    auto* window = findParentComponentOfClass<juce::ResizableWindow>();

    // No window contains this component yet, so there is nothing to limit.
    if (window == nullptr)
        return;

    // The frame around the content.
    const auto* constrainer = window->getConstrainer();
    // Only the minimum changes; an existing maximum is kept. JUCE applies the limits at once, so a
    // window that is too small grows here.
    window->setResizeLimits (width + 6, height + 30,
                             constrainer != nullptr ? constrainer->getMaximumWidth() : 0x3fffffff,
                             constrainer != nullptr ? constrainer->getMaximumHeight() : 0x3fffffff);

    if (pluginWindowConstrainer != nullptr)
        pluginWindowConstrainer->setMinimumSize (width + 6, height + 30);
}

void MainComponent::wasAddedToPeer (juce::ComponentPeer* peer)
{
    ownPeer = peer;

    if (peer != nullptr)
        setUseOpenGLBlitting (*peer, true);

    // A plugin holder is built for a particular top-level component, so the view is rebuilt when
    // the component joins a window. Without force the unchanged mode would return at once.
    setViewMode (viewMode, true);
}

void MainComponent::resizePluginWindowIfPossible()
{
    if (! holderIsWindow || pluginEditor == nullptr)
        return;

    int width = 0, height = 0;
    computeBestPluginSize (width, height);

    // Null for modules that are not audio plugins, and then nothing is resized.
    auto* module = dynamic_cast<VOXE::JUCEAudioPluginModule*> (getFirstSelectedJUCEModule());
    auto* plugin = module != nullptr ? module->getPluginInstanceEx() : nullptr;

    // resized calls this on every layout, so a plugin that already has the right size is not asked
    // again.
    if (plugin != nullptr && plugin->OxcanResizePluginWindow()
         && (pluginEditor->getWidth() != width || pluginEditor->getHeight() != height))
        plugin->OxresizePluginWindow ((short) width, (short) height);
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff202020));

    if (viewMode == PluginAndMidiKeyboard && keyboard != nullptr)
    {
        g.setColour (juce::Colour (0xff303030));
        g.drawHorizontalLine (keyboard->getY() - 2, 0.0f, (float) getWidth());
    }
}

void MainComponent::resized()
{
    const int w = getWidth(), h = getHeight();

    switch (viewMode)
    {
        case PluginOnly:
        case PluginAndMidiKeyboard:
        {
            // The height kept free at the bottom, 0 in the view without a keyboard.
            const int k = viewMode == PluginAndMidiKeyboard ? keyboardHeight : 0;

            if (pluginHolder != nullptr && ! holderIsWindow)
            {
                pluginHolder->setBounds (0, 0, w, h - k);

                if (pluginEditor != nullptr)
                    pluginEditor->setBounds (pluginHolder->getLocalBounds());
            }
            else if (auto* holder = dynamic_cast<HeavyWeightComponent*> (pluginHolder.get()); holder != nullptr && pluginEditor != nullptr)
            {
                // The holder window places itself relative to this component.
                if (editorIsResizable)
                {
                    // The offset of 10 matches the 20 pixels that computeBestPluginSize takes off
                    // each dimension.
                    resizePluginWindowIfPossible();
                    holder->setRelativeBounds (holder->getLocalBounds().withPosition (10, 10));
                }
                else
                {
                    const int ew = pluginEditor->getWidth(), eh = pluginEditor->getHeight();
                    // Centred, then moved up by 24. In an area of 900 x 700 without a keyboard, an
                    // editor of 800 x 600 goes to x 50 and y 26.
                    holder->setRelativeBounds ({ (w - ew) / 2, (h - k - eh) / 2 - 24, ew, eh });
                }
            }

            break;
        }

        case ModularViewAndMidiKeyboard:
            if (graphEditor != nullptr)
                graphEditor->setBounds (0, 0, w, h - keyboardHeight);
            break;

        case NoView:
        case PluginsRack:
        default:
            break;
    }

    // The views with a keyboard make it a child; the others take it away.
    if (keyboard->getParentComponent() == this)
        layOutKeyboardStrip();
}

void MainComponent::layOutKeyboardStrip()
{
    const auto strip = getLocalBounds().removeFromBottom (keyboardHeight);
    const auto allKeys = (int) keyboard->getRangeLength();
    // If all keys fit they are centred without scroll buttons: 1000 pixels of keys in a strip of
    // 1200 start at x 100. Otherwise the keyboard fills the strip and can be scrolled.
    const auto keysFit = strip.getWidth() >= allKeys;

    keyboard->setScrollButtonsVisible (! keysFit);
    keyboard->setBounds (keysFit ? strip.withSizeKeepingCentre (allKeys, strip.getHeight()) : strip);
}

bool MainComponent::handleVirtualKey (int keyNumber, bool isDown)
{
    // A key pressed with a modifier is left to the shortcuts, so undo does not play a note as
    // well.
    if (juce::ModifierKeys::currentModifiers.isAnyModifierKeyDown())
        return false;

    return computerKeyboard->handleVirtualKey (keyNumber, isDown);
}

//==============================================================================
juce::StringArray MainComponent::getMenuBarNames()
{
    return { "File", "Edit", "View", "Help" };
}

juce::PopupMenu MainComponent::getMenuForIndex (int, const juce::String& menuName)
{
    juce::PopupMenu menu;

    if (menuName == "File")
    {
        // Command items take their name, shortcut and enabled state from getCommandInfo.
        menu.addCommandItem (this, newProjectCommand);
        menu.addSeparator();
        menu.addCommandItem (this, openGraphCommand);
        menu.addCommandItem (this, saveGraphAsCommand);
        menu.addCommandItem (this, saveGraphCommand);
        menu.addCommandItem (this, saveSubGraphAsCommand);
        menu.addSeparator();
        menu.addCommandItem (this, showPreferencesCommand);

        if (recentFiles.size() > 0)
        {
            juce::PopupMenu recent;
            // The files get consecutive ids from firstRecentFileItemId on, which menuItemSelected
            // turns back into an index.
            recentFiles.addToMenu (recent, firstRecentFileItemId, true);
            menu.addSeparator();
            menu.addSubMenu ("Recent files", recent);
        }

        menu.addSeparator();
        menu.addCommandItem (this, quitCommand);
    }
    else if (menuName == "Edit")
    {
        menu.addCommandItem (this, undoCommand);
        menu.addCommandItem (this, redoCommand);

        // The rest follows whichever editor has the focus.
        auto* target = getFirstCommandTarget (103);

        if (dynamic_cast<PianoRollComponent*> (target) != nullptr)
        {
            for (auto id : { 103, 100, 101, 102, 104, 105 })
                menu.addCommandItem (this, id);
        }
        else if (dynamic_cast<AudioGraphComponent*> (target) != nullptr)
        {
            menu.addSeparator();
            menu.addCommandItem (this, AudioGraphComponent::deleteSelection);
            menu.addCommandItem (this, AudioGraphComponent::selectAll);
        }
    }
    else if (menuName == "View")
    {
        menu.addCommandItem (this, viewPluginOnlyCommand);
        menu.addCommandItem (this, viewPluginAndMidiKeyboardCommand);
        menu.addCommandItem (this, viewModularViewAndMidiKeyboardCommand);
        menu.addSeparator();
        menu.addCommandItem (this, AudioGraphComponent::createSnapshot);
    }
    else if (menuName == "Help")
    {
        menu.addCommandItem (this, aboutCommand);
    }

    return menu;
}

void MainComponent::menuItemSelected (int menuItemID, int)
{
    // Command items are invoked by the framework; only the recent files come here.
    if (menuItemID < firstRecentFileItemId)
        return;

    // The third file's id is firstRecentFileItemId + 2, giving index 2.
    const auto file = recentFiles.getMostRecentFile (menuItemID - firstRecentFileItemId);

    // Recorded again only when the project did open; a file that has since vanished is passed
    // over.
    if (file.existsAsFile() && openProject (file))
        recentFiles.addFile (file, true);
}

//==============================================================================
void MainComponent::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    // The plugins rack has a description but no view: it is never registered.
    commands.addArray ({ quitCommand, viewPluginOnlyCommand, viewPluginAndMidiKeyboardCommand,
                         viewModularViewAndMidiKeyboardCommand, showPreferencesCommand, undoCommand, redoCommand,
                         newProjectCommand, openGraphCommand, saveGraphCommand, saveGraphAsCommand,
                         saveSubGraphAsCommand, aboutCommand });
}

void MainComponent::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    const auto command = juce::ModifierKeys::commandModifier;

    // The views answer to plain digits, without any modifier.
    auto view = [&info] (const char* name, juce::juce_wchar digit)
    {
        info.setInfo (name, name, "View", 0);
        info.addDefaultKeypress (digit, juce::ModifierKeys::noModifiers);
    };

    switch (id)
    {
        case showPreferencesCommand:    info.setInfo ("Preferences", "Show Preferences", "File", 0); break;
        case quitCommand:               info.setInfo ("Quit", "Quit", "File", 0); info.addDefaultKeypress ('q', command); break;

        case undoCommand:
            // The name carries the description of the step to be undone, so it changes with the
            // undo history.
            info.setInfo ("Undo " + getUndoDescription(), "Undo", "Edit", 0);
            info.addDefaultKeypress ('z', command);
            info.setActive (canUndo());
            break;

        case redoCommand:
            info.setInfo ("Redo " + getRedoDescription(), "Redo", "Edit", 0);
            info.addDefaultKeypress ('z', command | juce::ModifierKeys::shiftModifier);
            info.setActive (canRedo());
            break;

        case viewPluginOnlyCommand:                 view ("View Plugin Only", '1'); break;
        case viewPluginAndMidiKeyboardCommand:      view ("View Plugin And Midi Keyboard", '2'); break;
        case viewModularViewAndMidiKeyboardCommand: view ("View Modular View And Midi Keyboard", '3'); break;
        case viewPluginsRackCommand:                view ("View Plugins Rack", '4'); break;

        case newProjectCommand:         info.setInfo ("New", "New", "File", 0); break;
        case openGraphCommand:          info.setInfo ("Open Graph", "Open Graph", "File", 0); break;

        case saveGraphCommand:
            info.setInfo ("Save Graph", "Save Graph", "File", 0);
            info.addDefaultKeypress ('s', command);
            // Saving applies to the root graph, so it is off while a sub-graph is shown; the
            // sub-graph command below is the exact opposite.
            info.setActive (! isSubGraphShown());
            break;

        case saveGraphAsCommand:
            info.setInfo ("Save Graph As", "Save Graph As", "File", 0);
            info.setActive (! isSubGraphShown());
            break;

        case saveSubGraphAsCommand:
            info.setInfo ("Save Sub-Graph As", "Save Sub-Graph As", "File", 0);
            info.setActive (isSubGraphShown());
            break;

        case aboutCommand:              info.setInfo ("About", "About", "Help", 0); break;
        default:                        break;
    }
}

bool MainComponent::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case showPreferencesCommand:                showPreferences(); return true;
        case quitCommand:                           if (onQuitRequested) onQuitRequested(); return true;
        case undoCommand:                           undo(); return true;
        case redoCommand:                           redo(); return true;
        case viewPluginOnlyCommand:                 setViewMode (PluginOnly, false); return true;
        case viewPluginAndMidiKeyboardCommand:      setViewMode (PluginAndMidiKeyboard, false); return true;
        case viewModularViewAndMidiKeyboardCommand: setViewMode (ModularViewAndMidiKeyboard, false); return true;
        // Never registered, so only a direct call gets here; the mode builds nothing.
        case viewPluginsRackCommand:                setViewMode (PluginsRack, false); return true;
        case newProjectCommand:                     newProject (true); return true;
        case openGraphCommand:                      open(); return true;
        case saveGraphCommand:                      save(); return true;
        case saveGraphAsCommand:                    saveAs(); return true;

        case saveSubGraphAsCommand:
            // There is no editor until the modular view has been opened for the first time.
            if (graphEditor != nullptr)
                graphEditor->saveCurrentGraph();
            return true;

        case aboutCommand:                          showAbout(); return true;
        // Tells JUCE that the command was not handled here.
        default:                                    return false;
    }
}

juce::ApplicationCommandTarget* MainComponent::getNextCommandTarget()
{
    // Ends the chain of targets at this component; JUCE then still tries the application object.
    return nullptr;
}

juce::ApplicationCommandTarget* MainComponent::getFirstCommandTarget (juce::CommandID id)
{
    // Undo, redo and the views act on the whole application wherever the focus is.
    switch (id)
    {
        case undoCommand:
        case redoCommand:
        case viewPluginOnlyCommand:
        case viewPluginAndMidiKeyboardCommand:
        case viewModularViewAndMidiKeyboardCommand:
            return this;

        default:
            // Any other command starts from JUCE's own search, which follows the focus. The Edit
            // menu relies on this to find the focused editor.
            return juce::ApplicationCommandManager::getFirstCommandTarget (id);
    }
}
