#include "Source/MainComponent.h"

#include "Source/AudioBlockRenderer.h"
#include "Source/PreferencesComponent.h"
#include "audio/audiograph/VOXE/VOXE_Pin.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEModule.h"
#include "audio/pianoroll/PianoRollModuleServices.h"
#include "audio/plugins/AudioPluginToolBox.h"
#include "gui/ImagesCache.h"
#include "gui/components/SlateDocumentWindow.h"

#include <cmath>

MainComponent::MainComponent()
    : UndoManagerEx (30000, 30)
{
    metronome.setBeepVolume (0.0);

    ImagesCache::getInstance()->setCacheFile (settingsFiles.imagesCache, true);
    AudioPluginToolBox::getInstance()->loadPluginList (settingsFiles.pluginList);

    rootGraph = new VOXE::Graph();
    rootGraph->addListener (this);
    rootGraph->retain();
    rootGraph->prepareToPlay (44100.0, 512, false);
    addIOPinsToGraph();

    // Until a device starts, offsets are measured at the usual rate.
    MidiMessageCollectorEx::reset (44100.0);

    setOpaque (true);
    keyboardState.addListener (this);

    playHead = std::make_unique<AudioPlayHeadEx> (true);
    rootGraph->setPlayHead (playHead.get());
    blockRenderer = std::make_unique<AudioBlockRenderer> (*rootGraph, *playHead, *this, metronome);

    // Piano-roll modules, wherever they come from, get the undo manager, the
    // commands, the note ids and the swing groove.
    pianoRollServices = std::make_unique<PianoRollModuleServices> (*this, this, eventIdGenerator, &swingGroove);
    pianoRollServices->attachToGraph (rootGraph);

    startAudio();
    deviceManager.addChangeListener (this);

    registerAllCommandsForTarget (this);
    getKeyMappings()->resetToDefaultMappings();

    setSize (500, 500);

    // Opening the preferences opens the audio device: blocks may run from here on,
    // and render silence until the preferences are published.
    readPreferences();

    recentFiles.loadFromFile (settingsFiles.mostRecentFiles);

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

    // Stopping the library tells the clients and joins its threads: no note arrives after this.
    if (remoteBridge != nullptr)
    {
        remoteBridge->removeListener (this);
        delete remoteBridge;
        remoteBridge = nullptr;
    }

    deviceManager.closeAudioDevice();
    tearDownPluginView();
    closeAllPluginWindows();

    if (recentFiles.saveToFile (settingsFiles.mostRecentFiles))
        SettingsFiles::notifyWritten (settingsFiles.mostRecentFiles);

    stopAudio();
    deviceManager.removeChangeListener (this);
    savePreferences();
    clearUndoHistory();

    preferences.store (nullptr);
    if (auto* inputs = ownedPreferences->getMultiMidiSelectorComponent (true))
        inputs->removeListener (this);
    ownedPreferences.reset();
    keyboardState.removeListener (this);

    pianoRollServices.reset();
    rootGraph->removeListener (this);
    rootGraph->setPlayHead (nullptr);
    blockRenderer.reset();
    rootGraph->release();
    rootGraph = nullptr;
    playHead.reset();
}

void MainComponent::readPreferences()
{
    preferences.store (nullptr);

    auto saved = SettingsFiles::read (settingsFiles.prefs);

    if (saved != nullptr && ! saved->hasTagName ("AudioMidiPreferences"))
        saved.reset();

    ownedPreferences = std::make_unique<PreferencesComponent> (deviceManager, numMidiRows, saved.get());
    preferences.store (ownedPreferences.get());

    if (auto* inputs = ownedPreferences->getMultiMidiSelectorComponent (true))
        inputs->addListener (this);

    if (saved == nullptr)
        chooseDefaultMidiInputs();

    setBPM (saved != nullptr ? saved->getDoubleAttribute ("bpm", defaultTempo) : defaultTempo);
}

void MainComponent::addIOPinsToGraph()
{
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

double MainComponent::getBPM() const                  { return playHead->tempo.load(); }

void MainComponent::setShuffle (double amount)
{
    rootGraph->lock();
    swingGroove.setAmount (amount);
    rootGraph->unlock();
}

double MainComponent::getShuffle() const              { return swingGroove.getAmount(); }
void MainComponent::setMetronomeVolume (double volume) { metronome.setBeepVolume (volume); }
double MainComponent::getMetronomeVolume() const      { return metronome.getBeepVolume(); }

const std::atomic<float>* MainComponent::getCpuLoadAddress() const noexcept
{
    return blockRenderer->getCpuLoadAddress();
}

//==============================================================================
void MainComponent::savePreferences()
{
    if (AudioPluginToolBox::getInstance()->savePluginList (settingsFiles.pluginList))
        SettingsFiles::notifyWritten (settingsFiles.pluginList);

    auto* prefs = preferences.load();

    if (prefs == nullptr)
        return;

    if (auto element = prefs->createXml())
    {
        element->setAttribute ("bpm", getBPM());
        SettingsFiles::write (*element, settingsFiles.prefs, "Preferences");
    }
}

void MainComponent::prepareToClose()
{
    stopAudio();
}

void MainComponent::closeAllPluginWindows()
{
    for (int i = 0; i < (int) rootGraph->getNumModules(); ++i)
        if (auto* module = dynamic_cast<VOXE::JUCEModule*> (rootGraph->getModule (i)))
            module->closeEditor();
}

VOXE::JUCEAudioPluginModule* MainComponent::findFirstJUCEAudioPluginModule (bool onlySelected) const
{
    for (int i = 0; i < (int) rootGraph->getNumModules(); ++i)
        if (auto* module = dynamic_cast<VOXE::JUCEAudioPluginModule*> (rootGraph->getModule ((unsigned) i)))
            if (! onlySelected || module->isSelected())
                return module;

    return nullptr;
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
    deviceManager.removeAudioCallback (this);
}

void MainComponent::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    prepareToPlay (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void MainComponent::prepareToPlay (double sampleRate, int blockSize)
{
    blockRenderer->prepareToPlay (sampleRate, blockSize);

    playHead->blockSize = 0;
    playHead->sampleRate = sampleRate;

    if (auto* device = deviceManager.getCurrentAudioDevice())
        playHead->outputLatency = device->getOutputLatencyInSamples();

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
    auto* prefs = preferences.load();
    blockRenderer->renderPluginBlock (inputChannels, numInputChannels, outputChannels, numOutputChannels,
                                      numSamples, midiMessages, hostPlayHead,
                                      controllerValues, controllerFlags, numControllers,
                                      prefs != nullptr && prefs->isMultiThreadedRenderingActive());
}

void MainComponent::oxRemoteNoteOnOrOff (int, float note, float velocity, bool isNoteOn)
{
    if (! std::isfinite (note) || ! std::isfinite (velocity))
        return;

    // Limited before the conversion: a float beyond int's range has no int value.
    const auto noteNumber = (int) juce::jlimit (0.0f, 127.0f, note);
    const auto velocityValue = (int) juce::jlimit (0.0f, 127.0f, velocity * 127.0f);

    const auto status = (isNoteOn ? 0x90 : 0x80);
    juce::MidiMessage message (status, noteNumber, velocityValue,
                               juce::Time::getMillisecondCounterHiRes() * 0.001);
    addMessageToQueue (message);
}

void MainComponent::graphDetachOrAttach (VOXE::Graph*, bool detached)
{
    blockRenderer->setGraphDetached (detached);
}

void MainComponent::chooseDefaultMidiInputs()
{
    auto* inputs = ownedPreferences != nullptr ? ownedPreferences->getMultiMidiSelectorComponent (true) : nullptr;
    if (inputs == nullptr)
        return;

    const auto names = MidiInputExManager::getInstance()->getMidiInputNames();
    for (int i = 0; i < names.size(); ++i)
        inputs->setComboBoxValue (i, names[i]);
}

void MainComponent::ioAboutToChange (bool, int row, const juce::String&, const juce::String&)
{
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
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (47, 50, 50));
}

juce::StringArray MainComponent::getMenuBarNames()
{
    return { "File" };
}

juce::PopupMenu MainComponent::getMenuForIndex (int, const juce::String& menuName)
{
    juce::PopupMenu menu;

    if (menuName == "File")
        menu.addItem (quitMenuItem, "Quit");

    return menu;
}

void MainComponent::menuItemSelected (int menuItemID, int)
{
    // Quitting asks first, as the window's close button does.
    if (menuItemID == quitMenuItem)
        if (auto* window = findParentComponentOfClass<SlateDocumentWindow>())
            window->closeButtonPressed();
}

void MainComponent::getAllCommands (juce::Array<juce::CommandID>&) {}
void MainComponent::getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) {}
bool MainComponent::perform (const InvocationInfo&)                              { return false; }
juce::ApplicationCommandTarget* MainComponent::getNextCommandTarget()             { return nullptr; }
juce::ApplicationCommandTarget* MainComponent::getFirstCommandTarget (juce::CommandID)  { return this; }
