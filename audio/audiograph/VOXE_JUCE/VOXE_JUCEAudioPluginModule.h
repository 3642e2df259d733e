#pragma once

#include "audio/audiograph/VOXE/VOXE_ModuleFactory.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEModule.h"
#include "audio/plugins/PluginDescriptionEx.h"
#include "audio/plugins/PluginInstanceEx.h"

#include <functional>
#include <memory>

namespace VOXE
{

/**
    A hosted plugin as a module of the graph. Its pins follow the plugin's channel
    layout and MIDI abilities; each block goes through the plugin's processBlock2;
    input automation pins set plugin parameters; the plugin's description and state
    are saved with the module.

    When a saved plugin cannot be loaded, the module keeps the saved description text
    and state bytes and its saved pins, and writes them back unchanged, so a project
    never loses a plugin that is merely missing on this machine.
*/
class JUCEAudioPluginModule : public JUCEModule,
                              public juce::AudioProcessorListener,
                              public juce::ChangeBroadcaster,
                              public juce::ChangeListener,
                              private juce::Timer
{
public:
    static constexpr uint32_t chunkId = 4352;
    static constexpr int chunkRevision = 1;
    static constexpr int maxLinesPerDirection = 63;

    /** Told after the module stored a new snapshot of its plugin's editor. */
    class Listener
    {
    public:
        virtual void juceAudioPluginModuleCreatedSnapShot (JUCEAudioPluginModule* module) = 0;

    protected:
        ~Listener() = default;
    };

    /** Takes ownership of the plugin (which may be null: an empty module, as the
        factory makes before restoring one). */
    explicit JUCEAudioPluginModule (juce::AudioPluginInstance* plugin);
    ~JUCEAudioPluginModule() override;

    /** Sets (and owns) the plugin and adds the pins its layout asks for. */
    void setPlugin (juce::AudioPluginInstance* plugin);

    juce::AudioPluginInstance* getPlugin() const noexcept      { return plugin != nullptr ? &plugin->getInstance() : nullptr; }
    PluginInstanceEx* getPluginInstanceEx() const noexcept     { return plugin.get(); }

    void setListener (Listener* newListener) noexcept           { listener = newListener; }
    Listener* getListener() const noexcept                      { return listener; }

    /** Only input automation pins may be added or removed by the user. */
    bool canPinBeAdded (Direction direction, MediaType type) override;
    bool canPinBeRemoved (Pin* pin) override;
    int getDelay() override;

    Chunk* createChunk() override;
    bool restoreFromChunk (Chunk& chunk) override;

    void process (int numSamples) override;
    void prepareToPlay (double sampleRate, int maxBlockSize, bool force) override;

    juce::Component* createEditor (bool& resizable) override;
    void destroyEditor (juce::Component* editor) override;
    void getMinimumSize (int& width, int& height) override;

    /** Takes a picture of the plugin's editor from the screen, scales it to the module
        box's width and stores it in the images cache under the plugin's identifier
        (replacing the picture of any module of the same plugin type), then tells the
        listener. A capture that fails stores a 3 x 3 picture and still tells. Nothing
        happens unless the module's editor window is open and shows the plugin's own
        editor. The editor window calls this 2 s after it opened. */
    void createPluginSnapShot();

    /** The images cache's picture of this plugin type; null without a plugin or picture. */
    juce::Image getPluginImage() const;

    /** The parameter index of the top-level graph's automation pin that feeds the
        plugin parameter directly through single connections, or -1. */
    int getHostParameterForPluginParameter (int pluginParameterIndex) const;

    /** Whether a saved plugin could not be loaded and its saved state is kept. */
    bool hasMissingPluginState() const noexcept                 { return missingPluginState != nullptr; }
    const PluginDescriptionEx& getMissingPluginDescription() const noexcept { return missingPluginDescription; }

    /** How the user is told that a saved plugin could not be loaded. By default a warning
        box that does not wait for the user (the load goes on); tests and tools may
        replace it, and null puts the default back. */
    using WarningHandler = std::function<void (const juce::String& title, const juce::String& message)>;
    static void setMissingPluginWarningHandler (WarningHandler handler);

    // juce::AudioProcessorListener
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

    // juce::ChangeListener: latency changes arrive here, on the message thread.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** How often a VST 2 plugin's latency field is looked at. */
    static constexpr int latencyPollMilliseconds = 200;

private:
    void addPinsForPlugin();
    juce::AudioProcessor* getOuterProcessor() const noexcept;
    /** The outer host's parameter a plugin parameter is reported under, or null. */
    juce::AudioProcessorParameter* getOuterParameterFor (int pluginParameterIndex) const;
    void freeMissingPluginState();

    /** VST 2 plugins cannot tell JUCE that their latency moved: look at it regularly. */
    void timerCallback() override;

    Listener* listener = nullptr;
    std::unique_ptr<PluginInstanceEx> plugin;
    juce::MidiBuffer midiBuffer;
    int cachedLatency = 0;
    bool acceptsMidi = false, producesMidi = false;

    float* inputLines[maxLinesPerDirection + 1] = {};
    float* outputLines[maxLinesPerDirection + 1] = {};

    // A saved plugin that could not be loaded: its state and description, kept as read.
    void* missingPluginState = nullptr;
    uint64_t missingPluginStateSize = 0;
    PluginDescriptionEx missingPluginDescription;
    juce::String missingPluginDescriptionText;

    JUCE_DECLARE_NON_COPYABLE (JUCEAudioPluginModule)
};

/** "JUCEAudioPluginModule": an empty plugin module, to be restored. */
class AudioPluginModuleFactory : public ModuleFactory
{
public:
    Module* createModuleForName (const juce::String& className) override;
};

/** Registers the plugin module's factory once (after the graph's). */
void registerAudioPluginModuleFactory();

/** The identifier of the plugin's description; plugin snapshots are cached under it. */
juce::String getPluginIdentifier (juce::AudioPluginInstance* plugin);

} // namespace VOXE
