#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCE_Midi.h"
#include "audio/base/AudioPlayHeadEx.h"
#include "audio/plugins/AudioPluginToolBox.h"
#include "audio/plugins/PluginStateRestore.h"
#include "gui/ImagesCache.h"
#include "gui/audio_processor_editor_capture/createSnapShotForPlugin.h"
#include "misc/Chunk.h"
#include "misc/Utf8.h"
#include "misc/nativeUtils.h"
#include "misc/utils.h"

#include <cstdlib>
#include <cstring>

namespace VOXE
{

namespace
{
    constexpr int initialSampleRate = 44100;
    constexpr int initialBlockSize = 512;
    constexpr int midiRoomBytes = 8192;

    /** The warning comes in the middle of a project load: a modal loop here would run
        timers and posted messages on a half-restored graph, so the box waits for no one. */
    void showWarningWithoutWaiting (const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    }

    JUCEAudioPluginModule::WarningHandler& warningHandler()
    {
        static JUCEAudioPluginModule::WarningHandler handler = showWarningWithoutWaiting;
        return handler;
    }

    /** Whether the plugin's channel starts a pair: the first of a two-channel bus, or
        an even channel of a wider bus with a partner after it. */
    bool isChannelStereoPairStart (const juce::AudioProcessor& processor, bool isInput, int channel)
    {
        const int numBuses = processor.getBusCount (isInput);
        int first = 0;

        for (int b = 0; b < numBuses; ++b)
        {
            const int size = processor.getChannelCountOfBus (isInput, b);

            if (channel < first + size)
            {
                const int offset = channel - first;
                return size >= 2 && offset % 2 == 0 && offset + 1 < size;
            }

            first += size;
        }

        return false;
    }

    /** The lines of every audio pin of one direction, in pin order, ending with null. */
    void collectLines (const Module& module, Direction direction, float** lines, int maxLines)
    {
        int n = 0;
        Pin** pins = module.getPins (direction, Audio);

        for (unsigned p = 0; p < module.getNumPins (direction, Audio) && n < maxLines; ++p)
        {
            auto* pin = static_cast<AudioPin*> (pins[p]);

            for (unsigned line = 0; line < pin->getNumAudioLines() && n < maxLines; ++line)
                lines[n++] = pin->getAudioLines()[line];
        }

        lines[n] = nullptr;
    }
}

void JUCEAudioPluginModule::setMissingPluginWarningHandler (WarningHandler handler)
{
    warningHandler() = handler != nullptr ? std::move (handler) : WarningHandler (showWarningWithoutWaiting);
}

//==============================================================================
JUCEAudioPluginModule::JUCEAudioPluginModule (juce::AudioPluginInstance* pluginToUse)
    : JUCEModule (pluginToUse != nullptr ? pluginToUse->getName() : juce::String ("Empty Plugin Module"))
{
    addChangeListener (this);
    midiBuffer.ensureSize (midiRoomBytes);

    if (pluginToUse != nullptr)
        setPlugin (pluginToUse);
}

JUCEAudioPluginModule::~JUCEAudioPluginModule()
{
    stopTimer();
    closeEditor();

    if (plugin != nullptr)
        plugin->getInstance().removeListener (this);

    plugin.reset();
    removeChangeListener (this);
    freeMissingPluginState();
}

void JUCEAudioPluginModule::freeMissingPluginState()
{
    std::free (missingPluginState);
    missingPluginState = nullptr;
    missingPluginStateSize = 0;
}

void JUCEAudioPluginModule::setPlugin (juce::AudioPluginInstance* newPlugin)
{
    jassert (newPlugin != nullptr);

    if (newPlugin == nullptr)
        return;

    if (plugin != nullptr)
    {
        plugin->getInstance().removeListener (this);
        plugin.reset();
    }

    plugin = std::make_unique<PluginInstanceEx> (std::unique_ptr<juce::AudioPluginInstance> (newPlugin));
    auto& instance = plugin->getInstance();

    instance.suspendProcessing (true);
    plugin->prepareToPlay (initialSampleRate, initialBlockSize);
    instance.suspendProcessing (false);

    acceptsMidi = instance.acceptsMidi();
    producesMidi = instance.producesMidi();
    addPinsForPlugin();

    cachedLatency = instance.getLatencySamples();
    setName (instance.getName());
    instance.addListener (this);

    if (sampleRate > 0.0 && maxBlockSize > 0)
    {
        instance.suspendProcessing (true);
        prepareToPlay (sampleRate, maxBlockSize, true);
        instance.suspendProcessing (false);
    }

    if (plugin->isVst2())
        startTimer (latencyPollMilliseconds);
}

void JUCEAudioPluginModule::addPinsForPlugin()
{
    const auto& instance = plugin->getInstance();

    auto place = [] (Pin* pin, float x, float y) { pin->setBounds (x, y, 25.0f, 10.0f); };

    if (acceptsMidi)
    {
        auto* pin = new EventPin (In, "MIDI In", 0);
        addPin (pin);
        place (pin, 10.0f, 10.0f);
    }

    if (producesMidi)
    {
        auto* pin = new EventPin (Out, "MIDI Out", 0);
        addPin (pin);
        place (pin, 10.0f, 30.0f);
    }

    for (const bool isInput : { true, false })
    {
        const int channels = isInput ? instance.getTotalNumInputChannels() : instance.getTotalNumOutputChannels();
        int pinNumber = 1;

        for (int channel = 0; channel < channels; ++pinNumber)
        {
            const int lines = isChannelStereoPairStart (instance, isInput, channel) ? 2 : 1;
            auto* pin = new AudioPin (isInput ? In : Out, (isInput ? "Audio In " : "Audio Out ") + juce::String (pinNumber), lines, channel);
            addPin (pin);
            place (pin, 800.0f, isInput ? 10.0f : 30.0f);
            channel += lines;
        }
    }
}

//==============================================================================
bool JUCEAudioPluginModule::canPinBeAdded (Direction direction, MediaType type)
{
    return direction == In && type == Automation;
}

bool JUCEAudioPluginModule::canPinBeRemoved (Pin* pin)
{
    return pin != nullptr && pin->getDirection() == In && pin->getMediaType() == Automation;
}

int JUCEAudioPluginModule::getDelay()
{
    return plugin != nullptr ? plugin->getInstance().getLatencySamples() : 0;
}

void JUCEAudioPluginModule::prepareToPlay (double newSampleRate, int newBlockSize, bool force)
{
    jassert (newSampleRate > 0.0 && newBlockSize >= 1);

    if (newSampleRate == sampleRate && newBlockSize == maxBlockSize && ! force)
        return;

    Module::prepareToPlay (newSampleRate, newBlockSize, force);

    if (plugin != nullptr)
        plugin->prepareToPlay (newSampleRate, newBlockSize);

    {
        // The buffer changes hands with the plugin on the audio thread: grown here, under
        // the lock held while the module renders.
        const ScopedModuleLock sl (*this);
        midiBuffer.ensureSize (midiRoomBytes);
    }
}

//==============================================================================
void JUCEAudioPluginModule::process (int numSamples)
{
    if (plugin != nullptr)
    {
        auto& instance = plugin->getInstance();
        Graph* top = getTopLevelGraph();

        if (parentGraph != nullptr && top != nullptr)
            instance.setPlayHead (top->getPlayHead());

        midiBuffer.clear();

        if (acceptsMidi)
            if (auto* midiIn = static_cast<EventPin*> (getPin (In, Events, 0)))
                eventListToJuceMidiBuffer (midiIn->getEventList(), midiBuffer, true);

        const auto& parameters = instance.getParameters();
        Pin** automationPins = getPins (In, Automation);

        for (unsigned p = 0; p < getNumPins (In, Automation); ++p)
        {
            auto* pin = static_cast<AutomationPin*> (automationPins[p]);

            if (! pin->noNewValue && pin->parameterIndex < (unsigned) parameters.size())
                parameters.getUnchecked ((int) pin->parameterIndex)->setValue (pin->value);
        }

        collectLines (*this, In, inputLines, maxLinesPerDirection);
        collectLines (*this, Out, outputLines, maxLinesPerDirection);

        plugin->processBlock2 (inputLines, outputLines, numSamples, midiBuffer);

        if (producesMidi)
        {
            if (auto* midiOut = static_cast<EventPin*> (getPin (Out, Events, 0)))
            {
                const AudioPlayHeadEx* playHead = top != nullptr ? top->getPlayHead() : nullptr;
                juceMidiBufferToEventList (midiBuffer, midiOut->getEventList(),
                                           playHead != nullptr ? playHead->blockStart : Timestamp(),
                                           playHead != nullptr ? playHead->quarterNotesPerSample : 0.0,
                                           true, -1);
            }
        }

        // A hosted plugin's MIDI output comes back in a buffer of the wrapper's own, which
        // keeps ours in exchange. The wrapper's first one may be small: sized once here, it
        // is as large as the others from then on, so that no burst grows it later.
        midiBuffer.ensureSize (midiRoomBytes);
    }
    else
    {
        // Without its plugin (missing when the project was loaded) the module still writes
        // its outputs, as every module does: silence, not whatever its lines held.
        clearPins (Out, numSamples);
    }

    processOutputConnections (numSamples);
    clearPins (In, numSamples);
}

//==============================================================================
juce::Component* JUCEAudioPluginModule::createEditor (bool& resizable)
{
    resizable = false;

    if (plugin == nullptr)
        return nullptr;

    auto& instance = plugin->getInstance();

    if (auto* editor = instance.createEditorIfNeeded())
        return editor;

    return new juce::GenericAudioProcessorEditor (instance);
}

void JUCEAudioPluginModule::destroyEditor (juce::Component* editor)
{
    delete editor;
}

void JUCEAudioPluginModule::getMinimumSize (int& width, int& height)
{
    width = 1;
    height = 1;
}

void JUCEAudioPluginModule::createPluginSnapShot()
{
    // Only an open window is pictured: making one here would leave a hidden window
    // behind that no close of the editor ever deletes.
    auto* window = JUCEModuleWindow::findWindowFor (this);

    if (window == nullptr)
        return;

    auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (window->getAudioProcessorEditor());

    if (editor == nullptr || dynamic_cast<juce::AudioPluginInstance*> (editor->getAudioProcessor()) == nullptr)
        return;

    juce::Image picture;
    createSnapShotForPlugin (editor, picture);

    ImagesCache::getInstance()->storeImage (getPluginIdentifier (getPlugin()),
                                            makeSnapShotThumbnail (picture, w, getIsRetina()));

    if (listener != nullptr)
        listener->juceAudioPluginModuleCreatedSnapShot (this);
}

juce::Image JUCEAudioPluginModule::getPluginImage() const
{
    if (getPlugin() == nullptr)
        return {};

    return ImagesCache::getInstance()->getImage (getPluginIdentifier (getPlugin()));
}

//==============================================================================
Chunk* JUCEAudioPluginModule::createChunk()
{
    juce::String descriptionText;
    juce::MemoryBlock state;
    const void* stateData = nullptr;
    uint64_t stateSize = 0;

    if (plugin != nullptr)
    {
        juce::PluginDescription filled;
        plugin->getInstance().fillInPluginDescription (filled);
        descriptionText = PluginDescriptionEx (filled).toXmlDocumentText();
        plugin->getInstance().getStateInformation (state);
        stateData = state.getData();
        stateSize = state.getSize();
    }
    else if (missingPluginState != nullptr || missingPluginDescriptionText.isNotEmpty())
    {
        // Written back exactly as it was read.
        descriptionText = missingPluginDescriptionText;
        stateData = missingPluginState;
        stateSize = missingPluginStateSize;
    }
    else
    {
        jassertfalse; // an empty module has nothing to save
        return nullptr;
    }

    auto* chunk = new Chunk (chunkId, "JUCEAudioPluginModule");
    chunk->addString ("class", "JUCEAudioPluginModule");
    chunk->addInt16 ("revision", (int16_t) chunkRevision);
    chunk->addString ("pluginDescription", descriptionText.toRawUTF8());
    // Copied, so that a chunk kept around never refers to bytes that have gone.
    chunk->addBinary ("pluginState", stateData, stateSize, true);
    chunk->addChunk ("Module", Module::createChunk());
    chunk->addChunk ("Pins", createPinsChunk());
    return chunk;
}

bool JUCEAudioPluginModule::restoreFromChunk (Chunk& chunk)
{
    // The chunk comes from a file: its id is whatever the file says (the class name
    // chose this kind), and each of the first four items is read only when it has its
    // type, otherwise passed over, so that what follows is still read in step.
    chunk.top();

    auto nextItemIs = [&chunk] (Chunk::ItemType type)
    {
        if (chunk.nextItemsAre ({ type }))
            return true;

        if (chunk.hasMoreItems())
            chunk.advance();

        return false;
    };

    if (nextItemIs (Chunk::TypeString))
        chunk.getString(); // class

    if (nextItemIs (Chunk::TypeInt16))
        chunk.getInt16(); // revision

    // A description that is not UTF-8 is taken for none: the module is then kept as
    // a missing plugin with its state and pins, and saved back without it.
    const juce::String descriptionText = nextItemIs (Chunk::TypeString) ? stringFromUtf8 (chunk.getString()).value_or (juce::String())
                                                                         : juce::String();

    uint64_t stateSize = 0;
    bool owned = false;
    const void* stateData = nextItemIs (Chunk::TypeBinary) ? chunk.getBinary (stateSize, owned) : nullptr;

    if (stateData == nullptr)
        stateSize = 0;

    PluginDescriptionEx description;
    const bool described = descriptionText.isNotEmpty() && description.loadFromXmlDocumentText (descriptionText);

    if (described)
    {
        juce::String error ("Could not create plugin instance!");
        // Through the toolbox, which refuses what the plugin scan found crashing or failing.
        auto instance = AudioPluginToolBox::getInstance()->createPluginForProject (description, error);

        if (instance != nullptr)
        {
            restorePluginState (*instance, stateData, (size_t) stateSize);
            setPlugin (instance.release());
        }
        else
        {
            warningHandler() (getAppName ("Warning"),
                              "Couldn't load plugin '" + description.name + "'! Please go to Preferences and scan your plugins, "
                              "then load this project again - if the plugin is located in your plugins directory, it should then show up.");
        }
    }

    if (plugin == nullptr)
    {
        // Kept as read, to be written back unchanged.
        freeMissingPluginState();
        missingPluginDescriptionText = descriptionText;
        missingPluginDescription = description;

        if (stateSize > 0 && (missingPluginState = std::malloc ((size_t) stateSize)) != nullptr)
        {
            std::memcpy (missingPluginState, stateData, (size_t) stateSize);
            missingPluginStateSize = stateSize;
        }
    }

    if (chunk.getItemType() == Chunk::TypeChunk)
        if (Chunk* modulePart = chunk.getChunk (true))
            Module::restoreFromChunk (*modulePart);

    if (chunk.getItemType() == Chunk::TypeChunk)
        if (Chunk* pinsChunk = chunk.getChunk (true))
            restorePinsFromChunk (*pinsChunk, true, plugin != nullptr);

    return true;
}

//==============================================================================
int JUCEAudioPluginModule::getHostParameterForPluginParameter (int pluginParameterIndex) const
{
    Pin** automationPins = getPins (In, Automation);

    for (unsigned p = 0; p < getNumPins (In, Automation); ++p)
    {
        auto* pin = static_cast<AutomationPin*> (automationPins[p]);

        if ((int) pin->parameterIndex != pluginParameterIndex)
            continue;

        if (pin->getNumConnections (In) == 0)
            return -1;

        Pin* origin = pin->followPinSerially (In);

        if (origin == pin || origin->getNumConnections (In) > 0 || origin->getMediaType() != Automation)
            return -1;

        Module* owner = origin->getParentModule();

        if (owner != nullptr && owner->isGraph() && owner->getParentGraph() == nullptr)
            return (int) static_cast<AutomationPin*> (origin)->parameterIndex;

        return -1;
    }

    return -1;
}

juce::AudioProcessor* JUCEAudioPluginModule::getOuterProcessor() const noexcept
{
    if (parentGraph.load() == nullptr)
        return nullptr;

    Graph* top = getTopLevelGraph();
    return top != nullptr ? top->outerProcessor.load() : nullptr;
}

juce::AudioProcessorParameter* JUCEAudioPluginModule::getOuterParameterFor (int pluginParameterIndex) const
{
    // These calls come on the plugin's threads, while the message thread may be editing
    // pins and connections. Only an outer host has any use for the walk, so without one
    // (the stand-alone program) it is never made.
    auto* outer = getOuterProcessor();

    if (outer == nullptr)
        return nullptr;

    const int hostParameter = getHostParameterForPluginParameter (pluginParameterIndex);
    return hostParameter >= 0 ? outer->getParameters()[hostParameter] : nullptr;
}

void JUCEAudioPluginModule::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
{
    if (auto* parameter = getOuterParameterFor (parameterIndex))
        parameter->setValueNotifyingHost (newValue);
}

void JUCEAudioPluginModule::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    if (auto* parameter = getOuterParameterFor (parameterIndex))
        parameter->beginChangeGesture();
}

void JUCEAudioPluginModule::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    if (auto* parameter = getOuterParameterFor (parameterIndex))
        parameter->endChangeGesture();
}

void JUCEAudioPluginModule::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    sendChangeMessage();
}

void JUCEAudioPluginModule::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (plugin == nullptr)
        return;

    const int latency = plugin->getInstance().getLatencySamples();

    if (latency == cachedLatency)
        return;

    cachedLatency = latency;

    if (Graph* parent = parentGraph.load())
        parent->computeConnectionLatencies();
}

void JUCEAudioPluginModule::timerCallback()
{
    if (plugin != nullptr && plugin->pollLatencyChange())
        changeListenerCallback (this);
}

//==============================================================================
Module* AudioPluginModuleFactory::createModuleForName (const juce::String& className)
{
    return className == "JUCEAudioPluginModule" ? new JUCEAudioPluginModule (nullptr) : nullptr;
}

void registerAudioPluginModuleFactory()
{
    registerGraphFactory();
    static AudioPluginModuleFactory factory;
    juce::ignoreUnused (factory);
}

juce::String getPluginIdentifier (juce::AudioPluginInstance* instance)
{
    if (instance == nullptr)
        return {};

    juce::PluginDescription description;
    instance->fillInPluginDescription (description);
    return description.createIdentifierString();
}

} // namespace VOXE
