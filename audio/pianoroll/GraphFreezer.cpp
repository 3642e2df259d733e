#include "audio/pianoroll/GraphFreezer.h"

#include "audio/audiograph/VOXE/VOXE.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "audio/base/AudioPlayHeadEx.h"
#include "audio/misc/fast_functions.h"
#include "misc/Chunk.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <vector>

namespace
{
    constexpr const char* sampleChunkName = "FrozenGraphSample";
    constexpr const char* frozenModuleItemName = "frozenModule";
    constexpr const char* channelItemName = "channel";
    constexpr const char* channelChunkName = "Channel";

    float* newSilentChannel (int numSamples) noexcept
    {
        return new (std::nothrow) float[(size_t) std::max (1, numSamples)]();
    }

    void freeChannelArray (float** channels, int numChannels) noexcept
    {
        if (channels == nullptr)
            return;

        for (int c = 0; c < numChannels; ++c)
            delete[] channels[c];

        delete[] channels;
    }

    /** Owns a channel array while it is being built, until it is handed over. */
    struct ChannelArrayBuilder
    {
        explicit ChannelArrayBuilder (int count)
            : channels (new (std::nothrow) float*[(size_t) std::max (1, count)]()), numChannels (count) {}

        ~ChannelArrayBuilder()                  { freeChannelArray (channels, numChannels); }

        float** release() noexcept              { auto* c = channels; channels = nullptr; return c; }

        float** channels;
        int numChannels;
    };

    bool isPositive (double value) noexcept     { return std::isfinite (value) && value > 0.0; }

    bool liesWithin (double value, double length) noexcept
    {
        return std::isfinite (value) && value >= 0.0 && value <= length;
    }

    int latencyBeyond (const VOXE::Module& module, int accumulatedDelay) noexcept
    {
        return std::max (0, module.getAccumulatedDelay() - accumulatedDelay);
    }

    /**
        Visits the output lines that a sample feeds, numbered in one sequence across
        the frozen modules, their output audio pins and each pin's lines, up to the
        number a player can follow. fn gets the line number, the frozen module, the
        line's captured channel (null when there is none: dropped as silent, or the
        module has more lines now than when it was frozen), the pin and the pin's line.
    */
    template <typename Fn>
    void forEachOutputLine (const FrozenGraphSample& sample, Fn&& fn)
    {
        int line = 0;

        for (auto* frozen : sample.frozenModules)
        {
            if (frozen->module == nullptr)
                continue;

            VOXE::Pin** pins = frozen->module->getPins (VOXE::Out, VOXE::Audio);
            const unsigned numPins = frozen->module->getNumPins (VOXE::Out, VOXE::Audio);
            int channel = 0;

            for (unsigned p = 0; p < numPins; ++p)
            {
                auto& pin = *static_cast<VOXE::AudioPin*> (pins[p]);

                for (unsigned pinLine = 0; pinLine < pin.getNumAudioLines(); ++pinLine)
                {
                    if (line >= FrozenGraphSample::maxOutputLines)
                        return;

                    fn (line, *frozen, frozen->getChannel (channel), pin, (int) pinLine);
                    ++line;
                    ++channel;
                }
            }
        }
    }

    /** The injection line to add into, with the part of the stretch it can hold. */
    struct Destination
    {
        float* samples = nullptr;
        int start = 0;
        int end = 0;
    };

    Destination destinationFor (const VOXE::AudioPin& pin, int pinLine, int firstSample, int numSamples) noexcept
    {
        Destination d;
        float** lines = pin.getAudioLines2();

        if (lines == nullptr || lines[pinLine] == nullptr)
            return d;

        d.samples = lines[pinLine];
        d.start = std::max (0, firstSample);
        d.end = (int) std::min ((int64_t) firstSample + numSamples, (int64_t) pin.getPreparedBlockSize());
        return d;
    }
}

//==============================================================================
FrozenGraphSample::FrozenModule::~FrozenModule()
{
    freeChannels();
}

void FrozenGraphSample::FrozenModule::freeChannels() noexcept
{
    freeChannelArray (channels, numChannels);
    channels = nullptr;
    numChannels = 0;
}

bool FrozenGraphSample::FrozenModule::allocateChannels (int newNumChannels, int newNumSamples)
{
    freeChannels();
    numSamples = 0;

    if (newNumChannels < 0 || newNumSamples < 0)
        return false;

    ChannelArrayBuilder built (newNumChannels);

    if (built.channels == nullptr)
        return false;

    for (int c = 0; c < newNumChannels; ++c)
        if ((built.channels[c] = newSilentChannel (newNumSamples)) == nullptr)
            return false;

    channels = built.release();
    numChannels = newNumChannels;
    numSamples = newNumSamples;
    return true;
}

float* FrozenGraphSample::FrozenModule::getChannel (int index) const noexcept
{
    return (channels != nullptr && index >= 0 && index < numChannels) ? channels[index] : nullptr;
}

void FrozenGraphSample::FrozenModule::throwAwayQuietChannels()
{
    for (int c = 0; c < numChannels; ++c)
    {
        float*& channel = channels[c];

        if (channel != nullptr && ! x86_sse_check_if_over_threshold (channel, (unsigned) numSamples, quietChannelThreshold))
        {
            delete[] channel;
            channel = nullptr;
        }
    }
}

int32_t FrozenGraphSample::FrozenModule::indexToSave() const noexcept
{
    // A module found again after loading is saved at the place it holds now (modules
    // may have been added or removed since); one never resolved keeps its saved index.
    if (module == nullptr)
        return moduleIndex;

    auto* parent = module->getParentGraph();
    return parent != nullptr ? parent->indexOfModule (module) : -1;
}

Chunk* FrozenGraphSample::FrozenModule::createChunk() const
{
    auto* chunk = new Chunk (0, sampleChunkName);
    chunk->addInt32 ("numModule", indexToSave());
    chunk->addInt32 ("numChannels", numChannels);
    chunk->addInt32 ("numSamples", numSamples);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* channelChunk = new Chunk (0, channelChunkName);
        const float* samples = getChannel (c);
        channelChunk->addBool ("valid", samples != nullptr);

        if (samples != nullptr)
            channelChunk->addBinary ("data", samples, (uint64_t) numSamples * sizeof (float), true);

        chunk->addChunk (channelItemName, channelChunk);
    }

    return chunk;
}

bool FrozenGraphSample::FrozenModule::restoreFromChunk (Chunk* chunk)
{
    if (chunk == nullptr)
        return false;

    chunk->top();
    chunk->clearReadError();

    const int32_t savedIndex = chunk->getInt32();
    const int32_t savedNumChannels = chunk->getInt32();
    const int32_t savedNumSamples = chunk->getInt32();

    if (chunk->hasReadError() || savedNumChannels < 0 || savedNumChannels > maxOutputLines || savedNumSamples < 0)
        return false;

    ChannelArrayBuilder built (savedNumChannels);

    if (built.channels == nullptr)
        return false;

    const uint64_t bytesPerChannel = (uint64_t) savedNumSamples * sizeof (float);

    for (int c = 0; c < savedNumChannels; ++c)
    {
        Chunk* channelChunk = chunk->getChunk (true);

        if (channelChunk == nullptr)
            continue; // not stored: a missing channel

        channelChunk->clearReadError();

        if (! channelChunk->getBool())
            continue;

        uint64_t size = 0;
        bool owned = false;
        const void* data = channelChunk->getBinary (size, owned);

        // The data must be exactly one channel long: players read up to numSamples.
        if (channelChunk->hasReadError() || size != bytesPerChannel || (size > 0 && data == nullptr))
            return false;

        if ((built.channels[c] = newSilentChannel (savedNumSamples)) == nullptr)
            return false;

        if (size > 0)
            std::memcpy (built.channels[c], data, (size_t) size);
    }

    freeChannels();
    channels = built.release();
    numChannels = savedNumChannels;
    numSamples = savedNumSamples;
    moduleIndex = savedIndex;
    module = nullptr;
    return true;
}

//==============================================================================
Chunk* FrozenGraphSample::createChunk() const
{
    auto* chunk = new Chunk (0, sampleChunkName);
    chunk->addDouble ("loopStartSample", loopStartSample);
    chunk->addDouble ("loopEndSample", loopEndSample);
    chunk->addDouble ("sampleRate", sampleRate);
    chunk->addDouble ("lengthSamples", lengthSamples);
    chunk->addDouble ("lengthPPQ", lengthPPQ);
    chunk->addDouble ("bpm", bpm);
    chunk->addInt32 ("numFrozenModules", frozenModules.size());

    for (auto* frozen : frozenModules)
        chunk->addChunk (frozenModuleItemName, frozen->createChunk());

    return chunk;
}

bool FrozenGraphSample::restoreFromChunk (Chunk* chunk)
{
    if (chunk == nullptr)
        return false;

    chunk->top();
    chunk->clearReadError();

    const double savedLoopStart = chunk->getDouble();
    const double savedLoopEnd = chunk->getDouble();
    const double savedSampleRate = chunk->getDouble();
    const double savedLengthSamples = chunk->getDouble();
    const double savedLengthPPQ = chunk->getDouble();
    const double savedBpm = chunk->getDouble();
    const int32_t savedNumModules = chunk->getInt32();

    if (chunk->hasReadError() || savedNumModules < 0)
        return false;

    // A player divides by the length and the tempo, and loops between the loop points.
    if (! isPositive (savedSampleRate) || ! isPositive (savedLengthPPQ) || ! isPositive (savedBpm)
         || ! std::isfinite (savedLengthSamples)
         || ! liesWithin (savedLoopStart, savedLengthSamples) || ! liesWithin (savedLoopEnd, savedLengthSamples))
        return false;

    juce::OwnedArray<FrozenModule> restored;
    int numLines = 0;

    // The count comes from the file: every module must really be there.
    for (int32_t i = 0; i < savedNumModules; ++i)
    {
        auto frozen = std::make_unique<FrozenModule>();

        if (! frozen->restoreFromChunk (chunk->getChunk (true)))
            return false;

        numLines += frozen->numChannels;

        if (numLines > maxOutputLines)
            return false;

        restored.add (frozen.release());
    }

    loopStartSample = savedLoopStart;
    loopEndSample = savedLoopEnd;
    sampleRate = savedSampleRate;
    lengthSamples = savedLengthSamples;
    lengthPPQ = savedLengthPPQ;
    bpm = savedBpm;
    frozenModules.swapWith (restored);
    return true;
}

bool FrozenGraphSample::doesReferToAnyModule (VOXE::Module* const* modules, unsigned count) const noexcept
{
    if (modules == nullptr)
        return false;

    for (auto* frozen : frozenModules)
        if (frozen->module != nullptr)
            for (unsigned i = 0; i < count; ++i)
                if (modules[i] == frozen->module)
                    return true;

    return false;
}

void FrozenGraphSample::resolveModules (VOXE::Graph* graph)
{
    if (graph == nullptr)
        return;

    for (auto* frozen : frozenModules)
    {
        if (frozen->moduleIndex >= 0 && (unsigned) frozen->moduleIndex < graph->getNumModules())
        {
            frozen->module = graph->getModule ((unsigned) frozen->moduleIndex);
        }
        else
        {
            frozen->module = nullptr;
            frozen->moduleIndex = -1;
        }
    }
}

void FrozenGraphSample::fillWithTestSound()
{
    double s = 0.0;

    for (auto* frozen : frozenModules)
    {
        for (int c = 0; c < frozen->numChannels; ++c)
        {
            float* channel = frozen->getChannel (c);

            if (channel == nullptr)
                continue;

            for (int i = 0; i < frozen->numSamples; ++i)
            {
                channel[i] = (float) std::sin (3.1415 * s);
                s += 0.01;
                s -= std::floor (s);
            }
        }
    }
}

bool FrozenGraphSample::refersOnlyToModulesOf (const VOXE::Graph& graph) const noexcept
{
    for (auto* frozen : frozenModules)
        if (frozen->module != nullptr && graph.indexOfModule (frozen->module) < 0)
            return false;

    return true;
}

int FrozenGraphSample::getNumOutputLines() const noexcept
{
    int64_t count = 0;

    for (auto* frozen : frozenModules)
        if (frozen->module != nullptr)
            count += frozen->module->getNumOutputMonoLines();

    return (int) std::min (count, (int64_t) maxOutputLines);
}

int FrozenGraphSample::getLargestLatencyBeyond (int accumulatedDelay) const noexcept
{
    int largest = 0;

    for (auto* frozen : frozenModules)
        if (frozen->module != nullptr)
            largest = std::max (largest, latencyBeyond (*frozen->module, accumulatedDelay));

    return largest;
}

//==============================================================================
FrozenGraphSamplePlayer::FrozenGraphSamplePlayer (Pool<MonoDelay>* delayPool)
    : pool (delayPool)
{
    // Room for every line a sample may feed: the array never grows while playing.
    delays.ensureStorageAllocated (FrozenGraphSample::maxOutputLines);
}

FrozenGraphSamplePlayer::~FrozenGraphSamplePlayer()
{
    restoreAllUsedMonoDelaysBackToPool();
}

void FrozenGraphSamplePlayer::setFrozenGraphSample (FrozenGraphSample* newSample) noexcept
{
    sample = newSample;
    readPosition = 0.0;
    samplesUntilStart = 0;
    state = playing;
    drainCountdown = 0;

    // A voice released before its audio starts fades out from these values: what an
    // earlier note left here must not sound again.
    std::fill (std::begin (lastValues), std::end (lastValues), 0.0f);
}

void FrozenGraphSamplePlayer::setPlayHeadToPPQ (int accumulatedDelay, int sampleOffset, double startPPQ)
{
    if (sample == nullptr)
        return;

    // The rendering began on a whole sample with the freezer's note. Counted in whole
    // samples, its first one goes where the live note's events go: into the sample the
    // note's time falls in. (A read position worked out from the quarter notes would
    // start on the next sample whenever the note falls between two.)
    if (startPPQ < 0.0)
    {
        readPosition = 0.0;
        samplesUntilStart = std::max (0, sampleOffset);
    }
    else
    {
        readPosition = sample->lengthPPQ > 0.0 ? startPPQ / sample->lengthPPQ * sample->lengthSamples : 0.0;
        samplesUntilStart = 0;
    }

    // The delay lines run only once the audio has started, so only the latency needs
    // muting; muting the wait as well would cut the attack.
    forEachOutputLine (*sample, [&] (int line, const FrozenGraphSample::FrozenModule& frozen,
                                     const float*, VOXE::AudioPin&, int)
    {
        ensureNumUsedMonoDelaysSize (line + 1);

        // Until the audio has gone through the line, it holds what an earlier voice left.
        if (line < delays.size())
            delays[line]->quietFor (latencyBeyond (*frozen.module, accumulatedDelay));
    });
}

void FrozenGraphSamplePlayer::setSamplesUntilStart (int64_t samples) noexcept
{
    if (samplesUntilStart > 0)
        samplesUntilStart = std::max ((int64_t) 0, samples);
}

bool FrozenGraphSamplePlayer::process (int accumulatedDelay, double blockLengthPPQ, int firstSample, int numSamples, double bpm)
{
    if (sample == nullptr || ! (sample->lengthSamples > 0.0) || ! (blockLengthPPQ > 0.0))
        return true;

    markPinsAsInjected();

    switch (state)
    {
        case playing:
            play (accumulatedDelay, firstSample, numSamples, bpm);
            return false;

        case releasing:
            return fadeOut (accumulatedDelay, firstSample, numSamples);

        default:
            return drain (numSamples);
    }
}

void FrozenGraphSamplePlayer::markPinsAsInjected() const noexcept
{
    for (auto* frozen : sample->frozenModules)
    {
        if (frozen->module == nullptr)
            continue;

        VOXE::Pin** pins = frozen->module->getPins (VOXE::Out, VOXE::Audio);

        for (unsigned p = 0; p < frozen->module->getNumPins (VOXE::Out, VOXE::Audio); ++p)
            static_cast<VOXE::AudioPin*> (pins[p])->hasInjectedAudio.store (true, std::memory_order_relaxed);
    }
}

double FrozenGraphSamplePlayer::stepThroughLoop (double position) const noexcept
{
    if (position >= sample->loopEndSample)
        position = std::max (0.0, position - (sample->loopEndSample - sample->loopStartSample));

    return position;
}

void FrozenGraphSamplePlayer::play (int accumulatedDelay, int firstSample, int numSamples, double bpm)
{
    for (auto* frozen : sample->frozenModules)
        if (frozen->module != nullptr)
            frozen->module->notifyInjection(); // a sleeping instrument must pass the audio on

    // Nothing is read, and the delay lines stand still, until the audio starts.
    const int waiting = (int) std::min (samplesUntilStart, (int64_t) std::max (0, numSamples));
    samplesUntilStart -= waiting;
    firstSample += waiting;
    numSamples -= waiting;

    // The audio is read faster at a higher tempo: nearest lower sample, no interpolation.
    const double increment = bpm / sample->bpm;
    const double startPosition = readPosition;

    forEachOutputLine (*sample, [&] (int line, const FrozenGraphSample::FrozenModule& frozen,
                                     const float* channel, VOXE::AudioPin& pin, int pinLine)
    {
        if (channel == nullptr || line >= delays.size())
            return;

        MonoDelay& delay = *delays[line];
        delay.setDelay (nullptr, (unsigned) latencyBeyond (*frozen.module, accumulatedDelay));

        const Destination out = destinationFor (pin, pinLine, firstSample, numSamples);
        // Reading stops at the end of the rendering and at the end of the captured buffer.
        const double readable = std::min (sample->lengthSamples, (double) frozen.numSamples);
        double position = startPosition;

        for (int s = out.start; s < out.end; ++s)
        {
            position = stepThroughLoop (position);

            if (position >= 0.0 && position < readable)
            {
                const float value = channel[(int) position];
                lastValues[line] = value;
                out.samples[s] += delay.process (value);
            }

            position += increment;
        }
    });

    for (int s = 0; s < numSamples; ++s)
        readPosition = stepThroughLoop (readPosition) + increment;
}

bool FrozenGraphSamplePlayer::fadeOut (int accumulatedDelay, int firstSample, int numSamples)
{
    bool inaudible = true;

    forEachOutputLine (*sample, [&] (int line, const FrozenGraphSample::FrozenModule&,
                                     const float* channel, VOXE::AudioPin& pin, int pinLine)
    {
        if (channel == nullptr)
            return;

        // Instead of stopping abruptly, the last value sent decays. It decays over the
        // whole stretch even where there is nowhere to write it (a pin without lines,
        // a stretch beyond the pin's block), or the voice would never end.
        const Destination out = destinationFor (pin, pinLine, firstSample, numSamples);
        MonoDelay* delay = line < delays.size() ? delays[line] : nullptr;

        for (int s = firstSample; s < firstSample + numSamples; ++s)
        {
            if (delay != nullptr && out.samples != nullptr && s >= out.start && s < out.end)
                out.samples[s] += delay->process (lastValues[line]);

            lastValues[line] *= 0.99f;
        }

        inaudible = inaudible && std::abs (lastValues[line]) < 0.0001f;
    });

    if (! inaudible)
        return false;

    // What is still inside the delay lines must come out before the voice may end.
    drainCountdown = sample->getLargestLatencyBeyond (accumulatedDelay);

    if (drainCountdown > 0)
    {
        state = draining;
        return false;
    }

    return finish();
}

bool FrozenGraphSamplePlayer::drain (int numSamples)
{
    forEachOutputLine (*sample, [&] (int line, const FrozenGraphSample::FrozenModule&,
                                     const float* channel, VOXE::AudioPin& pin, int pinLine)
    {
        if (channel == nullptr || line >= delays.size())
            return;

        MonoDelay& delay = *delays[line];
        const Destination out = destinationFor (pin, pinLine, 0, numSamples);

        for (int s = out.start; s < out.end; ++s)
            out.samples[s] += delay.process (0.0f);
    });

    drainCountdown -= std::max (0, numSamples);
    return drainCountdown < 1 ? finish() : false;
}

bool FrozenGraphSamplePlayer::finish()
{
    restoreAllUsedMonoDelaysBackToPool();
    return true;
}

void FrozenGraphSamplePlayer::release() noexcept
{
    state = releasing;
}

bool FrozenGraphSamplePlayer::isReleasing() const noexcept
{
    return state > playing;
}

void FrozenGraphSamplePlayer::restoreAllUsedMonoDelaysBackToPool()
{
    if (pool != nullptr)
        for (auto* delay : delays)
            pool->restore (delay);

    delays.clear();
}

void FrozenGraphSamplePlayer::ensureNumUsedMonoDelaysSize (int n)
{
    if (pool == nullptr)
        return;

    while (delays.size() < n)
        delays.add (pool->request());
}

//==============================================================================
FrozenGraphSamplePlayer::DelayLineCount FrozenGraphSamplePlayer::countDelayLines (const Pool<MonoDelay>& pool,
                                                                                  unsigned length) noexcept
{
    DelayLineCount count;
    count.idle = pool.getNumIdle();
    count.handedOut = pool.getNumHandedOut();
    pool.forEachIdle ([&] (const MonoDelay& line) { count.idleLongEnough += line.getAllocatedLength() >= length ? 1 : 0; });
    return count;
}

int FrozenGraphSamplePlayer::countDelaysShorterThan (unsigned length) const noexcept
{
    int count = 0;

    for (auto* line : delays)
        count += line->getAllocatedLength() < length ? 1 : 0;

    return count;
}

void FrozenGraphSamplePlayer::exchangeDelaysShorterThan (unsigned length, DelayLineExchange& exchange) noexcept
{
    for (auto*& line : delays)
        if (line->getAllocatedLength() < length)
            line = exchange.exchange (line);
}

FrozenGraphSamplePlayer::DelayLineExchange::DelayLineExchange (const DelayLineCount& count, int numIdleLines, int latency)
{
    const int length = std::max (latency, preallocatedDelayLength);
    const int newIdle = std::max (0, numIdleLines - count.idleLongEnough);
    constexpr int margin = 16;

    // Room for every line there is now and every new one, so that neither the pool nor
    // the audio thread giving lines back has to grow the array under the lock.
    stock.ensureStorageAllocated (count.idle + count.handedOut + newIdle + count.heldTooShort + margin);

    for (int i = 0; i < newIdle; ++i)
        stock.add (new MonoDelay (length));

    spares.reserve ((size_t) count.heldTooShort);

    for (int i = 0; i < count.heldTooShort; ++i)
        spares.push_back (new MonoDelay (length));

    retired.reserve ((size_t) (count.idle + count.heldTooShort + margin));
}

FrozenGraphSamplePlayer::DelayLineExchange::~DelayLineExchange()
{
    for (auto* line : spares)
        delete line;

    for (auto* line : retired)
        delete line;
}

void FrozenGraphSamplePlayer::DelayLineExchange::stockPool (Pool<MonoDelay>& pool, unsigned length) noexcept
{
    pool.swapIdleWith (stock);

    // stock holds the previous idle lines now: those long enough go back, the others are
    // deleted once the lock is let go. While retired has no room left, a short line stays
    // idle (one that would allocate when lent, as before).
    for (int i = 0; i < stock.size(); ++i)
    {
        MonoDelay* line = stock[i];

        if (line->getAllocatedLength() < length && retired.size() < retired.capacity())
            retired.push_back (line);
        else
            pool.add (line);
    }

    stock.clear (false);
}

MonoDelay* FrozenGraphSamplePlayer::DelayLineExchange::exchange (MonoDelay* tooShort) noexcept
{
    if (spares.empty() || retired.size() >= retired.capacity())
        return tooShort;

    MonoDelay* replacement = spares.back();
    spares.pop_back();
    retired.push_back (tooShort);

    // Whatever the short line held is lost, as it would be when it grew.
    replacement->setDelay (nullptr, tooShort->getLength());
    return replacement;
}

void FrozenGraphSamplePlayer::DelayLineExchange::keepSpares (Pool<MonoDelay>& pool) noexcept
{
    for (auto* line : spares)
        pool.add (line);

    spares.clear();
}

//==============================================================================
// GraphFreezer: the class functions that render a zone's instruments offline into a
// FrozenGraphSample belong below, apart from the sample and its player.
//==============================================================================

namespace
{
    const char* const freezingLogLine = "******* FREEZIN' *********";
    const char* const notFreezableLogLine = "*** ATTENTION LADIES AND GENTLEMAN: DON'T FREEZE THIS ONE ****";

    /** The first output event pin of the module, in pin order, that leads anywhere. */
    VOXE::Pin* firstConnectedEventOutput (const VOXE::Module& module)
    {
        VOXE::Pin** pins = module.getPins (VOXE::Out, VOXE::Events);

        for (unsigned i = 0; i < module.getNumPins (VOXE::Out, VOXE::Events); ++i)
            if (pins[i]->getNumConnections (VOXE::Out) > 0)
                return pins[i];

        return nullptr;
    }

    /** One search for the instruments that a pin's events reach inside one graph. */
    class GeneratorSearch
    {
    public:
        GeneratorSearch (VOXE::Graph& graphToSearch, juce::Array<VOXE::Module*>& found)
            : graph (graphToSearch), modules (found) {}

        bool searchFrom (VOXE::Pin& pin)
        {
            // Graph pins can lead back to where the search has been: go round only once.
            if (! searchedPins.insert (&pin).second)
                return false;

            VOXE::Connection** connections = pin.getConnections (VOXE::Out);

            for (unsigned c = 0; c < pin.getNumConnections (VOXE::Out); ++c)
            {
                VOXE::Module* destination = connections[c]->getDestinationModule();

                if (destination == nullptr)
                    continue;

                // Before the generator test: the graph may well take events and give audio
                // itself, but it is where the events leave, not an instrument they reach.
                if (destination == &graph)
                    return true;

                if (GraphFreezer::isGenerator (destination))
                {
                    // A sample names its instruments by their place in the triggering
                    // module's graph; one inside a sub-graph could not be found again.
                    if (destination->getParentGraph() == &graph)
                        modules.addIfNotAlreadyThere (destination);

                    continue;
                }

                VOXE::Pin* output = firstConnectedEventOutput (*destination);

                if (output == nullptr)
                    continue;

                VOXE::Pin* next = output->getConnections (VOXE::Out)[0]->getDestinationPin();

                if (next == nullptr)
                    return false;

                if (next->getParentModule() == &graph)
                    return true;

                return searchFrom (*next);
            }

            return false;
        }

    private:
        VOXE::Graph& graph;
        juce::Array<VOXE::Module*>& modules;
        std::set<const VOXE::Pin*> searchedPins;
    };

    VOXE::Event makeNoteEvent (VOXE::Event::Kind kind, Timestamp time, int16_t key, int16_t channel, float velocity)
    {
        VOXE::Event e;
        e.kind = kind;
        e.timestamp = time;
        e.samplePos = 0;
        e.eventPin = 0;
        e.channel = channel;
        e.pitch = key;
        e.tuning = 0.0f;
        e.noteId = 0;

        if (kind == VOXE::Event::NoteOn)
            e.onVelocity = velocity;
        else
            e.offVelocity = velocity;

        return e;
    }

    /**
        The top-level graph's offline state while the freezer renders: pin-pointer
        swapping off (so that rendered lines still hold each instrument's output after the
        block), detached from the audio callback, and reading the freezer's play head.
        Everything is as it was again when this goes.
    */
    class OfflineState
    {
    public:
        OfflineState (VOXE::Graph& topLevelGraph, AudioPlayHeadEx& offlinePlayHead)
            : top (topLevelGraph),
              livePlayHead (top.getPlayHead()),
              wasSwappingPinPointers (top.isPinPointersSwapEnabled()),
              wasDetached (top.isDetached())
        {
            top.enablePinPointersSwap (false);

            if (! wasDetached)
                top.detachOrAttach (true);

            {
                // A block the audio thread began before the detachment must end first.
                const VOXE::ScopedModuleLock waitForAudioThread (top);
            }

            top.setPlayHead (&offlinePlayHead);
        }

        ~OfflineState()
        {
            top.setPlayHead (livePlayHead);
            handLivePlayHeadToPlugins();
            top.enablePinPointersSwap (wasSwappingPinPointers);

            if (! wasDetached)
                top.detachOrAttach (false);
        }

    private:
        /** Plugins keep the play head of the last block they rendered, and the freezer's
            goes away now: they get the live one back at once, not only with the next block. */
        void handLivePlayHeadToPlugins()
        {
            VOXE::Graph::Iterator walk (&top, true);

            while (auto* module = walk.next())
                if (auto* pluginModule = dynamic_cast<VOXE::JUCEAudioPluginModule*> (module))
                    if (auto* plugin = pluginModule->getPlugin())
                        plugin->setPlayHead (livePlayHead);
        }

        VOXE::Graph& top;
        AudioPlayHeadEx* livePlayHead;
        const bool wasSwappingPinPointers, wasDetached;

        JUCE_DECLARE_NON_COPYABLE (OfflineState)
    };

    /** Renders one graph block by block on the message thread, as the audio thread would. */
    class OfflineRenderer
    {
    public:
        OfflineRenderer (VOXE::Graph& topLevelGraph, VOXE::Graph& graphToRender, int samplesPerBlock)
            : top (topLevelGraph), graph (graphToRender), blockSize (samplesPerBlock) {}

        void renderBlock()
        {
            // Locked as the audio thread locks them, in case it still slips a block in.
            const VOXE::ScopedModuleLock topLock (top);
            const VOXE::ScopedModuleLock graphLock (graph);
            graph.process (blockSize);
            discardWhatLeftTheGraph();
        }

        void panic()
        {
            const VOXE::ScopedModuleLock topLock (top);
            graph.panic();
        }

        void addEvent (VOXE::EventPin& pin, const VOXE::Event& event)
        {
            const VOXE::ScopedModuleLock topLock (top);
            pin.getEventList().addEvent (event, VOXE::EventList::ByTimestamp);
        }

        /** Renders until every module is quiet, or for at most maxBlocks blocks. */
        void settle (const juce::Array<VOXE::Module*>& modules, int maxBlocks)
        {
            for (int i = 0; i < maxBlocks; ++i)
            {
                renderBlock();

                if (areQuiet (modules))
                    return;
            }
        }

    private:
        bool areQuiet (const juce::Array<VOXE::Module*>& modules) const
        {
            for (auto* m : modules)
                if (! m->areAudioPinsQuiet (GraphFreezer::settledThreshold, blockSize))
                    return false;

            return true;
        }

        /** A sub-graph's outputs feed modules of its parent, which do not render now and so
            would pile up every block's audio and events, to burst out once live playing
            resumes. What the graph sent out is dropped instead. */
        void discardWhatLeftTheGraph()
        {
            if (graph.getParentGraph() == nullptr)
                return;

            for (auto type : { VOXE::Audio, VOXE::Events, VOXE::Automation })
            {
                VOXE::Pin** outputs = graph.getPins (VOXE::Out, type);

                for (unsigned p = 0; p < graph.getNumPins (VOXE::Out, type); ++p)
                {
                    VOXE::Connection** connections = outputs[p]->getConnections (VOXE::Out);

                    for (unsigned c = 0; c < outputs[p]->getNumConnections (VOXE::Out); ++c)
                        if (auto* destination = connections[c]->getDestinationPin())
                            destination->clear (blockSize);
                }
            }
        }

        VOXE::Graph& top;
        VOXE::Graph& graph;
        const int blockSize;
    };

    bool canRenderBlocksOf (const VOXE::Module& module, int blockSize) noexcept
    {
        return module.getMaxBlockSize() >= blockSize;
    }

    /** Copies one block of every generator's output lines into its channels at position. */
    void captureBlock (FrozenGraphSample& sample, int64_t position, int blockSize)
    {
        for (auto* frozen : sample.frozenModules)
        {
            jassert (position + blockSize <= frozen->numSamples);

            for (int line = 0; line < frozen->numChannels; ++line)
            {
                const float* source = frozen->module->getOutputMonoLine ((unsigned) line);
                float* channel = frozen->getChannel (line);

                if (source != nullptr && channel != nullptr)
                    std::memcpy (channel + position, source, (size_t) blockSize * sizeof (float));
            }
        }
    }

    /** An instrument that sounds later than the triggering module (its own latency, or
        latency before it) is moved earlier by the difference, so that every channel
        starts with the note. The last samples keep what they held. */
    void alignLatencies (FrozenGraphSample& sample, int triggerDelay, int64_t numCaptured)
    {
        for (auto* frozen : sample.frozenModules)
        {
            const int64_t lateBy = frozen->module->getAccumulatedDelay() - (int64_t) triggerDelay;

            if (lateBy <= 0 || lateBy >= numCaptured)
                continue;

            for (int line = 0; line < frozen->numChannels; ++line)
                if (float* channel = frozen->getChannel (line))
                    std::memmove (channel, channel + lateBy, (size_t) (numCaptured - lateBy) * sizeof (float));
        }
    }
}

//==============================================================================
bool GraphFreezer::isGenerator (const VOXE::Module* module)
{
    if (module == nullptr)
        return false;

    if (module->isGraph())
        return module->getNumPins (VOXE::In, VOXE::Events) > 0 && module->getNumPins (VOXE::Out, VOXE::Audio) > 0;

    if (auto* pluginModule = dynamic_cast<const VOXE::JUCEAudioPluginModule*> (module))
        if (auto* plugin = pluginModule->getPlugin())
            return plugin->acceptsMidi() && plugin->getTotalNumInputChannels() == 0 && plugin->getTotalNumOutputChannels() > 0;

    return false;
}

bool GraphFreezer::getFirstGeneratorOutputPins (VOXE::EventPin* pin, juce::Array<VOXE::Module*>& modules)
{
    juce::Logger::writeToLog (freezingLogLine);

    if (pin == nullptr || pin->getParentModule() == nullptr)
        return false;

    VOXE::Module* owner = pin->getParentModule();

    if (owner->isGraph())
        getFirstGeneratorOutputPins (static_cast<VOXE::Graph*> (owner), pin, modules);

    bool reachesGraphOutputs = false;

    if (auto* parent = owner->getParentGraph())
        reachesGraphOutputs = getFirstGeneratorOutputPins (parent, pin, modules);

    if (reachesGraphOutputs)
        juce::Logger::writeToLog (notFreezableLogLine);

    return reachesGraphOutputs;
}

bool GraphFreezer::getFirstGeneratorOutputPins (VOXE::Graph* graph, VOXE::EventPin* pin, juce::Array<VOXE::Module*>& modules)
{
    if (graph == nullptr || pin == nullptr)
        return false;

    GeneratorSearch search (*graph, modules);
    return search.searchFrom (*pin);
}

GraphFreezer::RenderPlan GraphFreezer::RenderPlan::make (double lengthPPQ, double loopStartPPQ, double loopEndPPQ,
                                                        double bpm, double sampleRate, int blockSize, int extraLatency)
{
    RenderPlan plan;

    if (! (std::isfinite (bpm) && bpm > 0.0 && std::isfinite (sampleRate) && sampleRate > 0.0 && blockSize > 0))
        return plan;

    const double loopLength = std::max (0.0, loopEndPPQ - loopStartPPQ);
    const double secondsPerQuarter = 60.0 / bpm;

    plan.renderLengthPPQ = lengthPPQ + 2.0 * loopLength;
    plan.loopStartSample = sampleRate * secondsPerQuarter * (loopStartPPQ + 2.0 * loopLength);
    plan.loopEndSample = sampleRate * secondsPerQuarter * (loopEndPPQ + 2.0 * loopLength);
    plan.lengthSamples = sampleRate * secondsPerQuarter * plan.renderLengthPPQ;

    const double settleBlocks = std::floor (std::floor (sampleRate) * 60.0 / blockSize) + 1.0;
    plan.maxSettleBlocks = (int) std::min (settleBlocks, (double) INT_MAX);

    // A saved sample must load back: something to play, its loop inside it.
    if (! (plan.renderLengthPPQ > 0.0 && std::isfinite (plan.lengthSamples)
            && plan.lengthSamples <= sampleRate * maxRenderSeconds
            && plan.loopStartSample >= 0.0 && plan.loopStartSample <= plan.loopEndSample
            && plan.loopEndSample <= plan.lengthSamples))
        return plan;

    const int64_t bufferLength = (int64_t) std::max (0, extraLatency) + blockSize + (int64_t) plan.lengthSamples + 100;

    // A frozen channel counts its samples in 32 bits.
    if (bufferLength > INT_MAX)
        return plan;

    plan.bufferLength = bufferLength;
    plan.numCaptureBlocks = (int) (bufferLength / blockSize);
    plan.renderable = true;
    return plan;
}

FrozenGraphSample* GraphFreezer::freeze (VOXE::Graph* graph, VOXE::Module* module, const juce::Array<VOXE::Module*>& generators,
                                         double lengthPPQ, double loopStartPPQ, double loopEndPPQ,
                                         int16_t key, int16_t channel, float velocity)
{
    if (graph == nullptr || module == nullptr || module->getParentGraph() != graph)
        return nullptr;

    // Only the top-level graph gets a play head, and every module reads that one, so a
    // module inside a sub-graph freezes with it too.
    VOXE::Graph* top = graph->getTopLevelGraph();
    AudioPlayHeadEx* livePlayHead = top != nullptr ? top->getPlayHead() : nullptr;

    if (livePlayHead == nullptr)
        return nullptr;

    const double bpm = livePlayHead->tempo.load();
    const double sampleRate = module->getSampleRate();
    const int blockSize = module->getMaxBlockSize();
    const int triggerDelay = module->getAccumulatedDelay();

    if (! canRenderBlocksOf (*graph, blockSize))
        return nullptr;

    // The sample names each instrument by its place in graph, and plays each once.
    juce::Array<VOXE::Module*> instruments;

    for (auto* generator : generators)
        if (generator != nullptr && generator->getParentGraph() == graph && canRenderBlocksOf (*generator, blockSize))
            instruments.addIfNotAlreadyThere (generator);

    int extraLatency = 0;

    for (auto* instrument : instruments)
        extraLatency = std::max (extraLatency, instrument->getAccumulatedDelay() - triggerDelay);

    const auto plan = RenderPlan::make (lengthPPQ, loopStartPPQ, loopEndPPQ, bpm, sampleRate, blockSize, extraLatency);

    if (! plan.renderable)
        return nullptr;

    // All the memory up front, before anything is touched: the render loop only copies.
    auto sample = std::make_unique<FrozenGraphSample>();
    sample->loopStartSample = plan.loopStartSample;
    sample->loopEndSample = plan.loopEndSample;
    sample->sampleRate = sampleRate;
    sample->lengthSamples = plan.lengthSamples;
    sample->lengthPPQ = plan.renderLengthPPQ;
    sample->bpm = bpm;

    for (auto* instrument : instruments)
    {
        auto frozen = std::make_unique<FrozenGraphSample::FrozenModule>();
        frozen->module = instrument;
        frozen->moduleIndex = graph->indexOfModule (instrument);

        if (! frozen->allocateChannels ((int) instrument->getNumOutputMonoLines(), (int) plan.bufferLength))
            return nullptr;

        sample->frozenModules.add (frozen.release());
    }

    AudioPlayHeadEx playHead (true);
    playHead.tempo = bpm;
    playHead.playing = true;
    playHead.blockSize = blockSize;
    playHead.sampleRate = sampleRate;
    playHead.quarterNotesPerSample = bpm / 60.0 / sampleRate;
    // Whole samples, as the live clock counts them: the loop points of the sample are
    // exact samples, so block starts rounded to ticks would drift against them.
    playHead.setSamplePosition (0);

    {
        const OfflineState offline (*top, playHead);
        OfflineRenderer renderer (*top, *graph, blockSize);

        // Earlier sound dies away first; the play head stays at 0 meanwhile.
        renderer.panic();
        renderer.settle (instruments, plan.maxSettleBlocks);

        auto* trigger = static_cast<VOXE::EventPin*> (module->getPin (VOXE::In, VOXE::Events, 0));
        const bool noteSent = key >= 0 && trigger != nullptr;

        if (noteSent)
            renderer.addEvent (*trigger, makeNoteEvent (VOXE::Event::NoteOn, Timestamp(), key, channel, velocity));

        for (int block = 0; block < plan.numCaptureBlocks; ++block)
        {
            renderer.renderBlock();
            captureBlock (*sample, playHead.timeInSamples, blockSize);
            playHead.setSamplePosition (playHead.timeInSamples + blockSize);
        }

        alignLatencies (*sample, triggerDelay, playHead.timeInSamples);

        if (noteSent)
            renderer.addEvent (*trigger, makeNoteEvent (VOXE::Event::NoteOff, playHead.blockStart, key, channel, velocity));

        // Not captured: the instruments come to rest before live playing resumes.
        renderer.panic();
        renderer.renderBlock();
        renderer.settle (instruments, plan.maxSettleBlocks);
    }

    for (auto* frozen : sample->frozenModules)
        frozen->throwAwayQuietChannels();

    return sample.release();
}
