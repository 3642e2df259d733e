#pragma once

#include "audio/misc/Delay.h"
#include "containers/NonShrinkingArray.h"
#include "containers/Pool.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <vector>

class Chunk;

namespace VOXE
{
    class Graph;
    class Module;
}

//==============================================================================
/**
    The rendered audio of one frozen zone: for each instrument (generator module)
    behind the zone's output pin, the audio of each of its output lines over the
    whole rendering, with the loop in samples and the tempo it was rendered at.

    The rendering holds the zone's pattern up to its loop end and then twice more
    through its loop; the third pass is the loop that a held note repeats.

    Made by the freezer and restored from projects on the message thread, under
    the piano-roll module's lock when it is handed to a zone; read-only while
    voices play it.
*/
class FrozenGraphSample
{
public:
    /** A player keeps one value per output line in a fixed array of this size, so a
        sample may not feed more lines than that. */
    static constexpr int maxOutputLines = 1000;

    /** A channel none of whose samples exceeds this magnitude counts as silent. */
    static constexpr float quietChannelThreshold = 0.002f;

    //==============================================================================
    /** The captured audio of one generator module: one channel per output line
        the module had when it was frozen, in pin order and line order. */
    class FrozenModule
    {
    public:
        FrozenModule() = default;
        ~FrozenModule();

        /** Replaces the channels with numChannels silent ones of numSamples samples
            each. False, leaving no channels, for negative sizes or when memory runs out. */
        bool allocateChannels (int numChannels, int numSamples);

        /** The channel's samples; null when the channel was dropped as silent or the
            index names no channel. */
        float* getChannel (int index) const noexcept;

        /** Frees every channel that holds nothing audible. */
        void throwAwayQuietChannels();

        /** The caller owns the chunk. */
        Chunk* createChunk() const;

        /** Reads what createChunk wrote. False, leaving this object unchanged, when
            the chunk is damaged: counts out of range, or channel data whose size is
            not numSamples floats. A channel stored as not valid, or not stored, is
            a missing channel. The module stays unresolved. */
        bool restoreFromChunk (Chunk* chunk);

        /** Not owned; null until resolved after loading, and for a saved index that
            named no module. */
        VOXE::Module* module = nullptr;
        /** The module's index in its parent graph as saved; -1 for none. */
        int32_t moduleIndex = -1;
        /** numChannels buffers of numSamples floats, owned; a dropped channel is null. */
        float** channels = nullptr;
        int32_t numChannels = 0;
        int32_t numSamples = 0;

    private:
        void freeChannels() noexcept;
        int32_t indexToSave() const noexcept;

        JUCE_DECLARE_NON_COPYABLE (FrozenModule)
    };

    //==============================================================================
    FrozenGraphSample() = default;
    ~FrozenGraphSample() = default;

    /** The caller owns the chunk. */
    Chunk* createChunk() const;

    /** Reads what createChunk wrote. False, leaving the sample unchanged, when the
        chunk is damaged: items missing or of another type, a length, tempo or sample
        rate that is not positive, loop points outside the sample, more output lines
        than a player can follow, or a frozen module that does not read. The modules
        stay unresolved until resolveModules. */
    bool restoreFromChunk (Chunk* chunk);

    /** Whether every resolved frozen module is still a module of the graph (compares
        addresses only, so it may be asked after a module was deleted). */
    bool refersOnlyToModulesOf (const VOXE::Graph& graph) const noexcept;

    /** Whether any frozen module captured one of the given modules. */
    bool doesReferToAnyModule (VOXE::Module* const* modules, unsigned count) const noexcept;

    /** Finds each frozen module's module in the graph by its saved index. An index
        that names no module of the graph leaves the frozen module without one, and
        it is saved as -1 from then on. Does nothing without a graph. */
    void resolveModules (VOXE::Graph* graph);

    /** Fills every channel, running on from one channel to the next, with a train of
        100-sample positive half-sines. For trying out playback by ear. */
    void fillWithTestSound();

    /** The output lines that the resolved modules have now, at most maxOutputLines. */
    int getNumOutputLines() const noexcept;

    /** The largest latency of a resolved module beyond the given accumulated delay,
        at least 0: how long a player must delay the audio, and drain after a fade. */
    int getLargestLatencyBeyond (int accumulatedDelay) const noexcept;

    double loopStartSample = 0.0;
    double loopEndSample = 0.0;
    double sampleRate = 0.0;
    double lengthSamples = 0.0;
    double lengthPPQ = 0.0;
    double bpm = 0.0;

    /** One per generator, in the order found. */
    juce::OwnedArray<FrozenModule> frozenModules;

private:
    JUCE_DECLARE_NON_COPYABLE (FrozenGraphSample)
};

//==============================================================================
/**
    Plays a FrozenGraphSample for one voice: adds the captured audio into the
    injection lines of the generator modules' output pins, as if the instruments
    had produced it; loops the third pass while the note is held; follows tempo
    changes by reading faster or slower; delays the audio by each instrument's
    latency so that it lines up with the graph's latency compensation; and fades
    out smoothly when the note ends.

    Playing (setPlayHeadToPPQ, process, release and the delay-line borrowing) runs
    on the audio thread with the piano-roll module locked and never allocates as
    long as the delay lines were prepared on the message thread (prepareDelayLines)
    for the sample and the current latencies.
*/
class FrozenGraphSamplePlayer
{
public:
    /** Delay lines the pool is stocked with hold this many samples. */
    static constexpr int preallocatedDelayLength = 1000;

    /** The pool is the piano-roll module's; it must outlive the player. */
    explicit FrozenGraphSamplePlayer (Pool<MonoDelay>* pool);
    /** Gives every borrowed delay line back to the pool. */
    ~FrozenGraphSamplePlayer();

    //==============================================================================
    // Audio thread, with the piano-roll module locked.

    /** Starts over with this sample (or none): from the start, playing. */
    void setFrozenGraphSample (FrozenGraphSample* newSample) noexcept;
    FrozenGraphSample* getFrozenGraphSample() const noexcept    { return sample; }

    /** Places the read position at startPPQ quarter notes into the sample. A negative
        value is a note still to come: the audio starts from its beginning sampleOffset
        samples into the block (the sample the note's time falls in, as the engine places
        events), so a frozen note lines up with the live one to the sample. Borrows a
        delay line for every output line and silences what an earlier voice left in it.
        Nothing happens without a sample. */
    void setPlayHeadToPPQ (int accumulatedDelay, int sampleOffset, double startPPQ);

    /** While the audio has not started yet: it starts this many samples into the next
        block. The voice says so again every block, so that a tempo change meanwhile
        moves the start with the note's time. */
    void setSamplesUntilStart (int64_t samples) noexcept;

    /** Adds one stretch of the voice's audio into the injection lines: samples
        firstSample .. firstSample + numSamples - 1 while playing or fading out, the
        whole block (0 .. numSamples - 1) while draining. bpm is the current tempo.
        Returns true once the voice has died away (its delay lines are back in the pool). */
    bool process (int accumulatedDelay, double blockLengthPPQ, int firstSample, int numSamples, double bpm);

    /** Starts the fade-out. */
    void release() noexcept;
    bool isReleasing() const noexcept;

    void restoreAllUsedMonoDelaysBackToPool();
    /** Borrows delay lines from the pool until n are borrowed. */
    void ensureNumUsedMonoDelaysSize (int n);

    int getNumUsedMonoDelays() const noexcept                   { return delays.size(); }
    double getReadPosition() const noexcept                     { return readPosition; }

    //==============================================================================
    // Readying delay lines on the message thread, whenever a sample is about to be handed
    // to a zone or the graph's latencies change.

    /**
        Makes sure that playing never allocates for delay lines: the pool gets idle lines
        for numIdleLines more output lines, and every line it lends or a player holds can
        take latency samples. New lines are made with the lock free; under it, the short
        ones are only exchanged for them, so the audio thread, which takes the lock, never
        waits for an allocation. forEachPlayer (fn) calls fn for every player that may hold
        lines; it is called with the lock held.
    */
    template <typename ForEachPlayer>
    static void prepareDelayLines (Pool<MonoDelay>& pool, juce::CriticalSection& lock, int numIdleLines, int latency,
                                   ForEachPlayer&& forEachPlayer)
    {
        const auto length = (unsigned) std::max (0, latency);
        DelayLineCount count;

        {
            const juce::ScopedLock sl (lock);
            count = countDelayLines (pool, length);
            forEachPlayer ([&] (const FrozenGraphSamplePlayer& p) { count.heldTooShort += p.countDelaysShorterThan (length); });
        }

        DelayLineExchange exchange (count, numIdleLines, latency);

        {
            const juce::ScopedLock sl (lock);
            exchange.stockPool (pool, length);
            forEachPlayer ([&] (FrozenGraphSamplePlayer& p) { p.exchangeDelaysShorterThan (length, exchange); });
            exchange.keepSpares (pool);
        }
    }

    /** The lines a pool lends, as seen under the lock. */
    struct DelayLineCount
    {
        int idle = 0;
        int idleLongEnough = 0;
        int handedOut = 0;
        int heldTooShort = 0;
    };

    /** New lines made with the lock free, and the short ones they replace under it. */
    class DelayLineExchange
    {
    public:
        DelayLineExchange (const DelayLineCount& count, int numIdleLines, int latency);
        ~DelayLineExchange();

        /** Under the lock: the pool's idle lines become the new ones and those old ones that
            are long enough. */
        void stockPool (Pool<MonoDelay>& pool, unsigned length) noexcept;
        /** Under the lock: a held line too short is exchanged for a new one. */
        MonoDelay* exchange (MonoDelay* tooShort) noexcept;
        /** Under the lock: new lines left over (voices ended meanwhile) go to the pool. */
        void keepSpares (Pool<MonoDelay>& pool) noexcept;

    private:
        NonShrinkingOwnedArray<MonoDelay> stock;
        std::vector<MonoDelay*> spares, retired;

        JUCE_DECLARE_NON_COPYABLE (DelayLineExchange)
    };

    static DelayLineCount countDelayLines (const Pool<MonoDelay>& pool, unsigned length) noexcept;
    int countDelaysShorterThan (unsigned length) const noexcept;
    void exchangeDelaysShorterThan (unsigned length, DelayLineExchange& exchange) noexcept;

private:
    enum State : int32_t
    {
        playing = 0,
        releasing = 1,
        draining = 2
    };

    void markPinsAsInjected() const noexcept;
    void play (int accumulatedDelay, int firstSample, int numSamples, double bpm);
    bool fadeOut (int accumulatedDelay, int firstSample, int numSamples);
    bool drain (int numSamples);
    double stepThroughLoop (double position) const noexcept;
    bool finish();

    double readPosition = 0.0;
    /** Output samples still to pass before the audio starts (reading from readPosition). */
    int64_t samplesUntilStart = 0;
    int32_t state = playing;
    int32_t drainCountdown = 0;
    FrozenGraphSample* sample = nullptr;
    Pool<MonoDelay>* pool;
    NonShrinkingArray<MonoDelay*> delays;
    float lastValues[FrozenGraphSample::maxOutputLines] = {};

    JUCE_DECLARE_NON_COPYABLE (FrozenGraphSamplePlayer)
};

//==============================================================================
// GraphFreezer: the class functions that render a zone's instruments offline into a
// FrozenGraphSample belong below, apart from the sample and its player.
//==============================================================================

namespace VOXE
{
    class EventPin;
}

/**
    Renders the graph offline to freeze one zone of a piano-roll module: the zone's
    pattern is played once up to its loop end and twice more through its loop, and the
    output of the instruments ("generators") behind the zone's output pin is captured
    into a FrozenGraphSample.

    A generator is a module that turns events into sound: a plugin module whose plugin
    takes MIDI, has no audio inputs and at least one audio output, or a graph with an
    input event pin and an output audio pin.

    Everything runs on the message thread. While freeze renders, the top-level graph is
    detached from the audio callback (which outputs silence) and reads the freezer's own
    play head.
*/
class GraphFreezer
{
public:
    /** A rendering may hold at most this much audio; a longer one is refused rather than
        letting a runaway loop length eat all memory. */
    static constexpr double maxRenderSeconds = 3600.0;

    /** Instruments count as quiet (their earlier sound has died away, or their tail has)
        once no output sample exceeds this magnitude. */
    static constexpr float settledThreshold = 2.0e-5f;

    /** Appends the generators fed by the pin; see the search step. True when the search
        reached the outputs of the graph without passing an instrument (the zone's notes
        would then leave the graph unfrozen); that is only logged. */
    static bool getFirstGeneratorOutputPins (VOXE::EventPin* pin, juce::Array<VOXE::Module*>& modules);

    /** The search step inside graph, from pin: for each outgoing connection, a generator
        of graph is appended; a connection to one of graph's own pins ends the search with
        true; any other module is followed through its first connected output event pin's
        first connection, which decides the search. Only modules of graph itself are
        collected (never an instrument inside a sub-graph, whose place in that sub-graph
        a saved sample could not name), each once, and a pin is searched at most once,
        so cycles end. */
    static bool getFirstGeneratorOutputPins (VOXE::Graph* graph, VOXE::EventPin* pin, juce::Array<VOXE::Module*>& modules);

    static bool isGenerator (const VOXE::Module* module);

    /** Renders graph offline, triggering module (a module of graph, normally the
        piano-roll module) with one note of key on channel at velocity, and returns the
        captured output of the generators (the caller owns it). Generators that are not
        modules of graph are not captured. key < 0 sends no note.

        No sample, and nothing changed, when the top-level graph has no play head, the
        module was never prepared, or the lengths give nothing to render (or more than
        maxRenderSeconds). A sample whose every channel turned out silent is returned
        all the same. Afterwards the play head, pin-pointer swapping and the top-level
        graph's attachment are as they were before. */
    static FrozenGraphSample* freeze (VOXE::Graph* graph, VOXE::Module* module, const juce::Array<VOXE::Module*>& generators,
                                      double lengthPPQ, double loopStartPPQ, double loopEndPPQ,
                                      int16_t key, int16_t channel, float velocity);

    //==============================================================================
    /** The sizes of one rendering, worked out before anything is touched. */
    struct RenderPlan
    {
        /** Up to the loop end, then twice through the loop; the third pass becomes the
            sample's loop. */
        double renderLengthPPQ = 0.0;
        double loopStartSample = 0.0;
        double loopEndSample = 0.0;
        double lengthSamples = 0.0;
        /** Samples per captured channel: room for the latest instrument's latency, one
            block and a little more beyond the rendering. */
        int64_t bufferLength = 0;
        /** Blocks rendered while capturing; they fit into bufferLength. */
        int numCaptureBlocks = 0;
        /** The most blocks waited for the instruments to fall quiet: a minute and one block. */
        int maxSettleBlocks = 0;
        /** False when the values give nothing sensible to render. */
        bool renderable = false;

        /** extraLatency: how much later than the triggered module the latest generator
            sounds, in samples (negative values count as 0). */
        static RenderPlan make (double lengthPPQ, double loopStartPPQ, double loopEndPPQ,
                                double bpm, double sampleRate, int blockSize, int extraLatency);
    };

private:
    GraphFreezer() = delete;
};
