#pragma once

#include "audio/audiograph/VOXE/VOXE_EventList.h"
#include "audio/audiograph/VOXE/VOXE_RenderPlan.h"
#include "audio/audiograph/VOXE/VOXE_Types.h"
#include "audio/misc/Delay.h"

#include <atomic>

class Chunk;

namespace VOXE
{

/** A connection to make: kept on its own by sub-graph packing and undo actions. */
struct SimpleConnection
{
    Pin* sourcePin = nullptr;
    Pin* destinationPin = nullptr;
    float multiplier = 1.0f;

    bool operator== (const SimpleConnection& other) const noexcept
    {
        return sourcePin == other.sourcePin && destinationPin == other.destinationPin && multiplier == other.multiplier;
    }
};

/**
    Carries one block of a source pin into a destination pin of the same media:
    audio scaled by the multiplier and delayed for latency compensation, events
    delayed by the same number of samples, or automation values.

    Made and removed through the pins (Pin::connectTo, Pin::disconnectFrom); not
    reference counted.
*/
class Connection : public SimpleConnection
{
public:
    virtual ~Connection();

    Pin* getSourcePin() const noexcept              { return sourcePin; }
    Pin* getDestinationPin() const noexcept         { return destinationPin; }
    /** The source pin's media type; NoMediaType without a source. */
    MediaType getMediaType() const noexcept;
    unsigned getDelay() const noexcept              { return delay; }

    /** The gain, written by the editor while the audio thread reads it; changes ramp over one block. */
    float getMultiplier() const noexcept;
    void setMultiplier (float gain) noexcept;

    /** The display level: the envelope times 10, at most 1. */
    float getEnv() const noexcept;
    float getRawEnv() const noexcept                { return env.load (std::memory_order_relaxed); }
    float getPreviousMultiplier() const noexcept    { return previousMultiplier; }

    void prepareToPlay (double sampleRate, int blockSize);

    /** Sets the latency-compensation delay of the audio and event paths. */
    void setDelay (unsigned samples);

    /** Wakes the destination module (clearing its inputs if it slept). */
    void awakeInputAndOutputModules (int numSamples);

    /** Renders one block, working everything out from the graph as it is. */
    virtual void process (int numSamples) = 0;

    /** Renders one block as a step of a render plan: the same result as process, with
        what the plan knows taken from it. */
    static void processPlanned (const RenderStep& step, const RenderContext& context, int numSamples);

    /** The saved form, naming its modules by the positions the saved graph gave them. */
    virtual Chunk* createChunk (Graph* savedGraph) const;

    /** The module that owns the destination pin. */
    Module* getDestinationModule() const noexcept;
    Module* getSourceModule() const noexcept;

    /** Only the graph editor reads or changes it. */
    float animationPhase = 0.0f;

protected:
    Connection (Pin& source, Pin& destination, unsigned initialDelay);

    /** The envelope after one block of decay: one unit per second of audio. */
    float decayedEnv (int numSamples) const noexcept
    {
        return juce::jmax (0.0f, getRawEnv() - (float) numSamples * invSampleRate);
    }
    void setEnv (float level) noexcept               { env.store (juce::jlimit (0.0f, 1.0f, level), std::memory_order_relaxed); }

    /** The graph in which the connection lies and whose env-follow request applies. */
    Graph* getGraphOfConnection() const noexcept;

    float previousMultiplier = 0.0f;
    std::atomic<float> env { 0.0f };
    MediaType mediaType;
    float invSampleRate = 0.0f;
    int blockSize = 0;
    unsigned delay = 0;
    Delay audioDelay;
    EventListDelay eventDelay;
    EventListNoteMemory noteMemory;
    EventList delayedEvents;

private:
    friend class Pin;
    static Connection* create (Pin& source, Pin& destination, unsigned initialDelay);

    // The audio thread reads the gain while the editor writes it: every access goes
    // through the accessors, which make it atomic.
    using SimpleConnection::multiplier;
};

class AudioConnection : public Connection
{
public:
    void process (int numSamples) override;

private:
    friend class Connection;
    using Connection::Connection;

    /** The block's work once it is known whether the pins are each other's only path
        (exchangeable), whether buffers may change hands and whether the level is followed.
        With firstCopies, a destination whose lines stand for silence is overwritten
        rather than zeroed and added into; when it is also viewable (it has no other
        input), it reads the source's lines directly instead. */
    void transfer (int numSamples, bool exchangeable, bool swapBuffers, bool envFollow, bool firstCopies, bool viewable = false);
};

class EventConnection : public Connection
{
public:
    void process (int numSamples) override;
    /** process without keeping other connections out of the destination. */
    void transfer (int numSamples);

    /** Every note that passed the connection gets its note-off at the start of the
        destination's current list. */
    void panic();

private:
    friend class Connection;
    using Connection::Connection;
};

class AutomationConnection : public Connection
{
public:
    void process (int numSamples) override;
    /** process without keeping other connections out of the destination. */
    void transfer (int numSamples);

private:
    friend class Connection;
    using Connection::Connection;
};

} // namespace VOXE
