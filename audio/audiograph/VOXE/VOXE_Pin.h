#pragma once

#include "audio/audiograph/VOXE/VOXE_EventList.h"
#include "audio/audiograph/VOXE/VOXE_GraphObject.h"

#include <atomic>

namespace VOXE
{

/**
    A typed input or output of a module. A graph's own pins are its external
    inputs and outputs: seen from inside, its input pins are sources and its
    output pins destinations.

    Connection arrays are read by the renderer: every change is built aside and
    exchanged under the lock of the graph whose rendering reads them.
*/
class Pin : public GraphObject
{
public:
    ~Pin() override;

    /** Renames, then tells the parent module (pinChanged). */
    void setName (const juce::String& newName) override;

    /** Empties the first numSamples of the pin's content. */
    virtual void clear (int numSamples) = 0;
    /** Prepares every connection of the pin, in both directions. */
    virtual void prepareToPlay (double sampleRate, int blockSize);
    /** Works out whether the pin carried anything this block. */
    virtual void computeQuietness (int numSamples) = 0;

    /** The pin's saved form: each kind wraps the common pin chunk in its own. */
    virtual Chunk* createChunk() const;
    /** Reads the common pin chunk: the name, rectangle and metadata. False when the saved
        direction or media type is not this pin's. Modules restore their pins through
        Module::createPinFromChunk instead. */
    virtual bool restoreFromChunk (Chunk& chunk);

    /** A new pin with no module and no reference: Automation gives a parameter-bound pin
        (index 0), Events an event pin on no MIDI row, Audio an audio pin on no device
        channel; any other type gives null. */
    static Pin* createPin (MediaType type, Direction direction, const juce::String& name, int numAudioLines);

    bool isQuiet() const noexcept                   { return quiet.load (std::memory_order_relaxed); }
    MediaType getMediaType() const noexcept         { return mediaType; }
    Direction getDirection() const noexcept         { return direction; }
    Module* getParentModule() const noexcept        { return parentModule; }

    /** In, Out or BothDirections. */
    unsigned getNumConnections (int direction) const noexcept;
    /** The connections arriving (In) or leaving (Out). */
    Connection** getConnections (Direction direction) const noexcept;
    /** The connection leaving this pin to the other, else the one arriving from it, else null. */
    Connection* getConnectionTo (const Pin& other) const noexcept;

    //==============================================================================
    /** Whether the two pins may be joined: same media, not the same pin, a legal shape,
        no feedback loop and, when checkExisting is set, not joined already. */
    bool canConnectTo (Pin& other, bool checkExisting);

    /** Joins the pins after the rule check, puts the source module ahead of the
        destination in the rendering order and recomputes latencies when asked.
        Null when refused or out of memory. */
    Connection* connectTo (Pin& other, bool recomputeLatencies);

    /** Joins the pins without any rule check, with an initial compensation delay. */
    Connection* connectToNoCheck (Pin& other, unsigned delay);

    /** False when the pins are not joined. An event connection sends note-offs for
        the notes that passed it before it goes. */
    bool disconnectFrom (Pin& other, bool recomputeLatencies);

    /** In, Out or BothDirections. */
    void removeAllConnections (int direction, bool recomputeLatencies);

    /** Whether target is reachable from this pin through connections in the direction
        within depth steps. */
    bool isConnectedTo (const Pin* target, Direction direction, int depth) const;

    /** Follows connections in the direction while the current pin has exactly one,
        and returns the last pin reached (this pin when it has none or several). */
    Pin* followPinSerially (Direction direction);

    void lockParentGraphOfParentModule() const;
    void unlockParentGraphOfParentModule() const;

protected:
    Pin (Direction direction, MediaType mediaType, const juce::String& name);

    /** The common pin chunk that every kind's chunk holds first. */
    Chunk* createPinChunk() const;

    void setQuiet (bool isQuietNow) noexcept        { quiet.store (isQuietNow, std::memory_order_relaxed); }

private:
    friend class Module;
    friend class Connection;

    unsigned& connectionCount (Direction d) noexcept;
    Connection**& connectionArray (Direction d) noexcept;

    /** Computes the delays of the graphs whose connections this pin can carry. */
    void recomputeLatenciesAround() const;

    Module* parentModule = nullptr;
    Direction direction;
    MediaType mediaType;
    unsigned numIncoming = 0, numOutgoing = 0;
    Connection** incoming = nullptr;
    Connection** outgoing = nullptr;
    std::atomic<bool> quiet { true };
};

//==============================================================================
/**
    Mono float lines. audioLines2 receive audio injected from outside the module
    (a frozen-sample player), added into audioLines before the output connections run.
*/
class AudioPin : public Pin
{
public:
    /** The line buffers come with prepareToPlay. */
    AudioPin (Direction direction, const juce::String& name, int numAudioLines, int correspondingHardwareIO);
    ~AudioPin() override;

    // Final: the renderer calls these for every pin of every module without a virtual call.
    void clear (int numSamples) final;
    Chunk* createChunk() const override;
    /** New zeroed buffers when the block size changed; then the connections are prepared. */
    void prepareToPlay (double sampleRate, int blockSize) override;
    void computeQuietness (int numSamples) final;

    unsigned getNumAudioLines() const noexcept      { return numAudioLines; }
    /** The lines to read and write; for an input pin that reads its single source's lines
        directly in this block, those (to be read only). */
    float** getAudioLines() const noexcept          { return viewedLines != nullptr ? viewedLines : audioLines; }
    float** getAudioLines2() const noexcept         { return audioLines2; }
    int getPreparedBlockSize() const noexcept       { return preparedBlockSize; }

    /** Keeps the samples of the lines that stay and adds silent ones; the arrays are
        exchanged under the parent graph's lock. False when memory runs out. */
    bool setNumAudioLines (unsigned count);

    int getCorrespondingHardwareIO() const noexcept { return correspondingHardwareIO; }
    void setCorrespondingHardwareIO (int channel);

    /** The largest magnitude among the first numSamples of all lines. */
    float getPeak (int numSamples) const noexcept;

    /** Adds the injected audio into the lines and, when asked, silences it. */
    void addUpAudioLines2ToAudioLines (int numSamples, bool clearLines2) noexcept;

    /** Set by whoever writes into audioLines2 during a block. */
    std::atomic<bool> hasInjectedAudio { false };

    /** Threshold under which a pin counts as quiet. */
    static constexpr float quietThreshold = 0.001f;

    /** What the lines hold for the renderer. Under a render plan, an input pin is not
        zeroed after its module ran: its lines become stale, which stands for silence, and
        the first connection into it in the next block copies instead of adding. Whatever
        reads the lines as they are (the module itself, a connection that adds) first makes
        stale lines silent. Touched only by the thread rendering the pin's module or the
        connections into it. */
    enum class Content : uint8_t { silent, stale, signal };

    Content getContent() const noexcept             { return content; }
    void setContent (Content c) noexcept            { content = c; }
    /** Lines that stand for silence: a connection may overwrite them instead of adding. */
    bool holdsSilence() const noexcept              { return content != Content::signal; }
    void markStale() noexcept
    {
        viewedLines = nullptr;
        content = Content::stale;
    }

    /** Under a render plan, an input pin whose first connection in the block comes at
        unity gain reads that source's lines where they are instead of a copy of them, until
        another connection adds to them or the graph's block ends. Whoever reads the pin
        meanwhile sees those lines. */
    void viewSourceLines (float** sourceLines) noexcept
    {
        viewedLines = sourceLines;
        content = Content::signal;
    }

    bool isViewingSourceLines() const noexcept      { return viewedLines != nullptr; }
    float** getViewedLines() const noexcept         { return viewedLines; }
    /** The pin's own lines have been given what it was viewing (and more). */
    void stopViewing() noexcept                     { viewedLines = nullptr; }

    /** An input pin whose module has rendered and whose lines now stand for silence
        gives them to an output pin of the same shape in exchange for the output's own,
        which then stand for silence here. The output's module overwrites all of them, as
        every module does, and finds them still in the cache. Nothing happens unless the
        lines are stale, not viewed and of the same size. */
    void handSpentLinesTo (AudioPin& output) noexcept;

    /** At the end of the graph's block: a pin still reading its source's lines (its module
        did not render after the source, or sleeps) takes a copy, since the source
        overwrites them in the next block. */
    void copyViewedLines (int numSamples) noexcept;
    /** Zeroes stale lines, so that they can be read or added into. */
    void silenceIfStale (int numSamples) noexcept
    {
        if (content == Content::stale)
            clear (numSamples);
    }

private:
    friend class AudioConnection;

    static void freeLines (float** lines, unsigned from, unsigned to) noexcept;

    float** audioLines = nullptr;
    float** audioLines2 = nullptr;
    int preparedBlockSize = 0;
    unsigned numAudioLines = 0;
    int correspondingHardwareIO = -1;
    Content content = Content::silent;
    float** viewedLines = nullptr;
};

//==============================================================================
/** One event list per block. */
class EventPin : public Pin
{
public:
    EventPin (Direction direction, const juce::String& name, int correspondingHardwareIO);
    ~EventPin() override;

    void clear (int numSamples) final;
    void computeQuietness (int numSamples) final;
    Chunk* createChunk() const override;
    /** Makes room in the list for bursts of events, then prepares the connections. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    EventList& getEventList() noexcept              { return *eventList; }

    int getCorrespondingHardwareIO() const noexcept { return correspondingHardwareIO; }
    /** Sends note-offs through the pin's connections before it moves to another row. */
    void setCorrespondingHardwareIO (int row);

    /** Every outgoing connection sends note-offs for the notes that passed it. */
    void panic (bool lockModule);

private:
    EventList* eventList;
    int correspondingHardwareIO = -1;
};

//==============================================================================
/** One value 0..1 per block, fed by a MIDI controller filter or bound to a plugin parameter. */
class AutomationPin : public Pin
{
public:
    enum ExternalInputSource : uint8_t
    {
        MidiControllerFilter = 1,
        PluginParameter = 2
    };

    /** Controller number 128 stands for pitch bend. */
    static constexpr uint8_t pitchBendController = 128;

    AutomationPin (Direction direction, const juce::String& name,
                   uint8_t hardwareIO, uint8_t midiChannel, uint8_t controllerType, uint8_t controllerNumber);
    AutomationPin (Direction direction, const juce::String& name, unsigned parameterIndex);

    void clear (int numSamples) final;
    void computeQuietness (int numSamples) final;
    Chunk* createChunk() const override;

    uint8_t graphPinExternalInputSource;
    uint8_t MIDIFilter_hardwareIO;
    uint8_t MIDIFilter_midiChannel;
    uint8_t MIDIFilter_controllerType;
    uint8_t MIDIFilter_controllerNumber;
    unsigned parameterIndex;

    /** This block's value, and whether none arrived. */
    float value = 0.0f;
    bool noNewValue = true;
};

} // namespace VOXE
