#pragma once

// Small modules and helpers for testing the graph engine.

#include "audio/audiograph/VOXE/VOXE.h"
#include "audio/base/AudioPlayHeadEx.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace testkit
{

using namespace VOXE;

/** A module with the pins asked for (audio pins stereo unless given), whose process
    follows the engine's contract: write the outputs, run the output connections, clear the inputs. */
class TestModule : public Module
{
public:
    explicit TestModule (const juce::String& name, int audioIns = 1, int audioOuts = 1,
                         int eventIns = 0, int eventOuts = 0, int automationIns = 0, int automationOuts = 0,
                         int linesPerAudioPin = 2)
        : Module (name)
    {
        for (int i = 0; i < audioIns; ++i)       addPin (new AudioPin (In, "in " + juce::String (i), linesPerAudioPin, -1));
        for (int i = 0; i < audioOuts; ++i)      addPin (new AudioPin (Out, "out " + juce::String (i), linesPerAudioPin, -1));
        for (int i = 0; i < eventIns; ++i)       addPin (new EventPin (In, "events in " + juce::String (i), -1));
        for (int i = 0; i < eventOuts; ++i)      addPin (new EventPin (Out, "events out " + juce::String (i), -1));
        for (int i = 0; i < automationIns; ++i)  addPin (new AutomationPin (In, "automation in " + juce::String (i), (unsigned) i));
        for (int i = 0; i < automationOuts; ++i) addPin (new AutomationPin (Out, "automation out " + juce::String (i), (unsigned) i));
    }

    AudioPin* audioIn (int i = 0) const        { return static_cast<AudioPin*> (getPin (In, Audio, i)); }
    AudioPin* audioOut (int i = 0) const       { return static_cast<AudioPin*> (getPin (Out, Audio, i)); }
    EventPin* eventIn (int i = 0) const        { return static_cast<EventPin*> (getPin (In, Events, i)); }
    EventPin* eventOut (int i = 0) const       { return static_cast<EventPin*> (getPin (Out, Events, i)); }
    AutomationPin* automationIn (int i = 0) const  { return static_cast<AutomationPin*> (getPin (In, Automation, i)); }
    AutomationPin* automationOut (int i = 0) const { return static_cast<AutomationPin*> (getPin (Out, Automation, i)); }

    void process (int numSamples) override
    {
        ++processCalls;
        render (numSamples);
        processOutputConnections (numSamples);
        clearPins (In, numSamples);
    }

    int getDelay() override                     { return latency; }

    std::atomic<int> processCalls { 0 };
    int latency = 0;

protected:
    /** Writes all outputs for the block; by default the sum of the audio inputs, line by line. */
    virtual void render (int numSamples)
    {
        clearPins (Out, numSamples);

        for (unsigned o = 0; o < getNumPins (Out, Audio); ++o)
            for (unsigned i = 0; i < getNumPins (In, Audio); ++i)
                addLines (*audioIn ((int) i), *audioOut ((int) o), numSamples, 1.0f);
    }

    static void addLines (const AudioPin& from, AudioPin& to, int numSamples, float gain)
    {
        const unsigned lines = juce::jmin (from.getNumAudioLines(), to.getNumAudioLines());

        for (unsigned l = 0; l < lines; ++l)
            for (int s = 0; s < numSamples; ++s)
                to.getAudioLines()[l][s] += from.getAudioLines()[l][s] * gain;
    }
};

/** Outputs a constant on every line of its audio outputs. */
class ConstantModule : public TestModule
{
public:
    explicit ConstantModule (float v, const juce::String& name = "constant", int lines = 2)
        : TestModule (name, 0, 1, 0, 0, 0, 0, lines), value (v) {}

    std::atomic<float> value;

protected:
    void render (int numSamples) override
    {
        for (unsigned l = 0; l < audioOut()->getNumAudioLines(); ++l)
            std::fill (audioOut()->getAudioLines()[l], audioOut()->getAudioLines()[l] + numSamples, value.load());
    }
};

/** Multiplies the sum of its inputs by a gain. */
class GainModule : public TestModule
{
public:
    explicit GainModule (float g, const juce::String& name = "gain", int lines = 2)
        : TestModule (name, 1, 1, 0, 0, 0, 0, lines), gain (g) {}

    float gain;

protected:
    void render (int numSamples) override
    {
        clearPins (Out, numSamples);
        addLines (*audioIn(), *audioOut(), numSamples, gain);
    }
};

/** Outputs a single 1.0 on every line at the given sample of its first block, then silence. */
class ImpulseModule : public TestModule
{
public:
    explicit ImpulseModule (int at = 0, const juce::String& name = "impulse", int lines = 2)
        : TestModule (name, 0, 1, 0, 0, 0, 0, lines), position (at) {}

    int position;
    bool fired = false;

protected:
    void render (int numSamples) override
    {
        clearPins (Out, numSamples);

        if (! fired && position < numSamples)
        {
            for (unsigned l = 0; l < audioOut()->getNumAudioLines(); ++l)
                audioOut()->getAudioLines()[l][position] = 1.0f;

            fired = true;
        }
    }
};

/** Sums any number of audio inputs (two by default) into one output. */
class SumModule : public TestModule
{
public:
    explicit SumModule (const juce::String& name = "sum", int inputs = 2, int lines = 2)
        : TestModule (name, inputs, 1, 0, 0, 0, 0, lines) {}
};

/** Passes its input through, delayed by its reported latency, as a latent plugin would. */
class LatencyModule : public TestModule
{
public:
    explicit LatencyModule (int samples, const juce::String& name = "latency", int lines = 2)
        : TestModule (name, 1, 1, 0, 0, 0, 0, lines)
    {
        latency = samples;
        history.resize ((size_t) lines);
    }

protected:
    void render (int numSamples) override
    {
        clearPins (Out, numSamples);

        for (unsigned l = 0; l < audioOut()->getNumAudioLines(); ++l)
        {
            auto& h = history[l];

            for (int s = 0; s < numSamples; ++s)
            {
                h.push_back (audioIn()->getAudioLines()[l][s]);
                audioOut()->getAudioLines()[l][s] = (int) h.size() > latency ? h.front() : 0.0f;

                if ((int) h.size() > latency)
                    h.erase (h.begin());
            }
        }
    }

private:
    std::vector<std::vector<float>> history;
};

/** Records every block it renders: the events that reached its event input, and the
    first sample of each audio input line. Passes events from its input to its output. */
class RecorderModule : public TestModule
{
public:
    explicit RecorderModule (const juce::String& name = "recorder")
        : TestModule (name, 1, 1, 1, 1, 1, 0) {}

    struct Block
    {
        std::vector<Event> events;
        std::vector<float> firstSamples;
        float automationValue = 0.0f;
        bool automationArrived = false;
    };

    std::vector<Block> blocks;

protected:
    void render (int numSamples) override
    {
        Block b;
        auto& list = eventIn()->getEventList();

        for (uint32_t i = 0; i < list.getNumEvents(); ++i)
            b.events.push_back (list.getEvent (i));

        for (unsigned l = 0; l < audioIn()->getNumAudioLines(); ++l)
            b.firstSamples.push_back (audioIn()->getAudioLines()[l][0]);

        b.automationValue = automationIn()->value;
        b.automationArrived = ! automationIn()->noNewValue;
        blocks.push_back (std::move (b));

        TestModule::render (numSamples);
        eventOut()->getEventList() = list;
    }
};

//==============================================================================
/** Records every notification of a graph. */
class ListenerRecorder final : public GraphListener
{
public:
    struct Notification
    {
        Graph* graph;
        NotificationReason reason;
        uint64_t a, b;
    };

    void graphChanged (Graph* graph, NotificationReason reason, uint64_t a, uint64_t b) override
    {
        notifications.push_back ({ graph, reason, a, b });
    }

    void graphDetachOrAttach (Graph* graph, bool detach) override
    {
        detachCalls.push_back ({ graph, detach });
    }

    int count (NotificationReason reason) const
    {
        int n = 0;

        for (auto& note : notifications)
            n += note.reason == reason ? 1 : 0;

        return n;
    }

    std::vector<Notification> notifications;
    std::vector<std::pair<Graph*, bool>> detachCalls;
};

//==============================================================================
/** Deletes a graph object through its reference count. */
struct Releaser
{
    void operator() (RefCountedObject* o) const { o->release(); }
};

template <typename T>
std::unique_ptr<T, Releaser> retained (T* object)
{
    object->retain();
    return std::unique_ptr<T, Releaser> (object);
}

/**
    A prepared top-level graph with the pins of the application's root graph:
    "Audio In" and "Audio Out" (stereo, device channels 0 and 1), "MIDI In" and
    "MIDI Out" (row 0), and renders blocks of it with device buffers.
*/
class TopLevelGraph
{
public:
    explicit TopLevelGraph (double sampleRate = 44100.0, int blockSize = 512, int deviceChannels = 2)
        : graph (retained (new Graph())), numChannels (deviceChannels), maxBlockSize (blockSize)
    {
        audioIn = new AudioPin (In, "Audio In", 2, 0);
        midiIn = new EventPin (In, "MIDI In", 0);
        audioOut = new AudioPin (Out, "Audio Out", 2, 0);
        midiOut = new EventPin (Out, "MIDI Out", 0);
        graph->addPin (audioIn);
        graph->addPin (midiIn);
        graph->addPin (audioOut);
        graph->addPin (midiOut);
        graph->prepareToPlay (sampleRate, blockSize, false);
        graph->setPlayHead (&playHead);

        inputs.assign ((size_t) numChannels, std::vector<float> ((size_t) blockSize, 0.0f));
        outputs.assign ((size_t) numChannels, std::vector<float> ((size_t) blockSize, 0.0f));

        for (int i = 0; i < 6; ++i)
        {
            inputLists.push_back (std::make_unique<EventList>());
            outputLists.push_back (std::make_unique<EventList>());
        }
    }

    /** The thread that made the graph stands for the message thread: blocks rendered there
        first bring the render plans up to date, as the application's message loop does
        after every edit. Blocks rendered on other threads take the plans as they are. */
    const std::thread::id messageThread = std::this_thread::get_id();
    /** Off: blocks render from no plan at all (once an edit has made the last one stale),
        working everything out from the graph as it is. */
    bool keepRenderPlansCurrent = true;

    /** Adds a module the graph then holds, and returns it. */
    template <typename M>
    M* add (M* module)
    {
        graph->addModule (module);
        return module;
    }

    /** Renders one block; the output lists are emptied first. */
    void render (int numSamples = -1, bool multithreaded = false)
    {
        if (numSamples < 0)
            numSamples = maxBlockSize;

        if (keepRenderPlansCurrent && std::this_thread::get_id() == messageThread)
            graph->updateRenderPlans();

        std::vector<const float*> in;
        std::vector<float*> out;

        for (auto& c : inputs)  in.push_back (c.data());
        for (auto& c : outputs) out.push_back (c.data());

        std::vector<EventList*> inLists, outLists;

        for (auto& l : inputLists)  inLists.push_back (l.get());

        for (auto& l : outputLists)
        {
            l->clear();
            outLists.push_back (l.get());
        }

        graph->process (in.data(), (unsigned) in.size(), out.data(), (unsigned) out.size(),
                        inLists.data(), (unsigned) inLists.size(), outLists.data(), (unsigned) outLists.size(),
                        numSamples, multithreaded, nullptr, nullptr, 0);
    }

    std::unique_ptr<Graph, Releaser> graph;
    AudioPin* audioIn;
    EventPin* midiIn;
    AudioPin* audioOut;
    EventPin* midiOut;
    AudioPlayHeadEx playHead { true };

    int numChannels;
    int maxBlockSize;
    std::vector<std::vector<float>> inputs, outputs;
    std::vector<std::unique_ptr<EventList>> inputLists, outputLists;
};

/** A note-on event at a sample position. */
inline Event noteOn (int pitch, int samplePos, int channel = 0, float velocity = 1.0f)
{
    Event e;
    e.kind = Event::NoteOn;
    e.pitch = (int16_t) pitch;
    e.channel = (int16_t) channel;
    e.onVelocity = velocity;
    e.samplePos = samplePos;
    return e;
}

inline Event noteOff (int pitch, int samplePos, int channel = 0)
{
    Event e = noteOn (pitch, samplePos, channel, 0.0f);
    e.kind = Event::NoteOff;
    return e;
}

inline Event rawMidi (uint8_t status, uint8_t data1, uint8_t data2, int samplePos = 0)
{
    Event e;
    e.kind = Event::RawMidi;
    e.midiBytes[0] = status;
    e.midiBytes[1] = data1;
    e.midiBytes[2] = data2;
    e.midiSize = 3;
    e.samplePos = samplePos;
    return e;
}

/** The workers a graph starts when asked for numCores: one fewer than the cores it may
    actually use, so a test machine with fewer processors gets fewer workers. */
inline int expectedWorkers (unsigned numCores)
{
    const unsigned usable = std::min (numCores, Graph::getNumAllowedCores());
    return usable >= 2 ? (int) usable - 1 : 0;
}

} // namespace testkit
