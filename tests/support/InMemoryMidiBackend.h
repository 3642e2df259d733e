/*
 * Keeps two lists of device names, the input ports now open, a count of open outputs and a log of
 * sent bytes, all under one mutex. Opening a port by a listed name hands the caller an object that
 * refers back to the backend. An input port enters itself in the open list and leaves it when
 * destroyed, while an output port appends to the log. The backend must therefore outlive every
 * port it has opened.
 */
#pragma once

#include "audio/midi/MidiDeviceBackend.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

/**
    MIDI devices that live in memory, for machines without a sequencer: devices come and
    go at run time, bytes are injected from a thread of the backend's own (as a device's
    MIDI thread would), and what outputs send is recorded with the time it left.
    Installs itself as the current backend for its lifetime.
*/
class InMemoryMidiBackend : public MidiDeviceBackend
{
public:
    struct Sent
    {
        juce::String device;
        std::vector<juce::uint8> bytes;
        double timeMs;
    };

    InMemoryMidiBackend()   { MidiDeviceBackend::setCurrent (this); }
    /* Sets null rather than whatever was current before, so the lifetimes of two such backends
       should not overlap. */
    ~InMemoryMidiBackend() override { MidiDeviceBackend::setCurrent (nullptr); }

    void addInput (const juce::String& name)      { std::lock_guard<std::mutex> l (lock); inputNames.add (name); }
    void addOutput (const juce::String& name)     { std::lock_guard<std::mutex> l (lock); outputNames.add (name); }
    /* Removal takes only the name away. A port opened earlier stays in openInputs and still
       receives what is injected under that name, but a new openInput fails. */
    void removeInput (const juce::String& name)   { std::lock_guard<std::mutex> l (lock); inputNames.removeString (name); }
    void removeOutput (const juce::String& name)  { std::lock_guard<std::mutex> l (lock); outputNames.removeString (name); }

    /** Delivers messages to every open port of the input, from a thread of its own, and
        waits until they were delivered. */
    void inject (const juce::String& input, const std::vector<juce::MidiMessage>& messages)
    {
        std::thread deviceThread ([&]
        {
            /* Held through all the callbacks, so no port can be destroyed in the middle of a
               delivery. The mutex is not recursive: a callback that calls back into this backend,
               or closes a port, would deadlock. */
            std::lock_guard<std::mutex> l (lock);
            for (auto* port : openInputs)
                if (port->name == input)
                    for (auto& m : messages)
                        port->callback.handleIncomingMidiMessage (nullptr, m);
        });
        deviceThread.join();
    }

    std::vector<Sent> getSent() const             { std::lock_guard<std::mutex> l (lock); return sent; }
    int getNumOpenInputPorts() const              { std::lock_guard<std::mutex> l (lock); return (int) openInputs.size(); }
    int getNumOpenOutputPorts() const             { std::lock_guard<std::mutex> l (lock); return numOpenOutputs; }

    juce::StringArray getInputNames() override    { std::lock_guard<std::mutex> l (lock); return inputNames; }
    juce::StringArray getOutputNames() override   { std::lock_guard<std::mutex> l (lock); return outputNames; }

    std::unique_ptr<InputPort> openInput (const juce::String& name, juce::MidiInputCallback& callback) override
    {
        std::lock_guard<std::mutex> l (lock);
        if (! inputNames.contains (name))
            return nullptr;
        auto port = std::make_unique<Input> (*this, name, callback);
        /* The list only observes; the caller owns the port, whose destructor takes this pointer
           out again. */
        openInputs.push_back (port.get());
        return port;
    }

    std::unique_ptr<OutputPort> openOutput (const juce::String& name) override
    {
        std::lock_guard<std::mutex> l (lock);
        if (! outputNames.contains (name))
            return nullptr;
        ++numOpenOutputs;
        return std::make_unique<Output> (*this, name);
    }

private:
    struct Input : InputPort
    {
        Input (InMemoryMidiBackend& b, juce::String n, juce::MidiInputCallback& c) : backend (b), name (n), callback (c) {}
        ~Input() override
        {
            /* Closing a port waits here for a running inject, so the callback gets no more
               messages once the destructor has returned. */
            std::lock_guard<std::mutex> l (backend.lock);
            backend.openInputs.erase (std::find (backend.openInputs.begin(), backend.openInputs.end(), this));
        }
        InMemoryMidiBackend& backend;
        juce::String name;
        juce::MidiInputCallback& callback;
    };

    struct Output : OutputPort
    {
        Output (InMemoryMidiBackend& b, juce::String n) : backend (b), name (n) {}
        ~Output() override { std::lock_guard<std::mutex> l (backend.lock); --backend.numOpenOutputs; }
        void sendNow (const juce::uint8* data, int numBytes) override
        {
            /* Taken before the lock, so that waiting for another thread does not make the message
               look late. With several senders the log follows the order of locking, and its times
               need not ascend. */
            const double now = juce::Time::getMillisecondCounterHiRes();
            std::lock_guard<std::mutex> l (backend.lock);
            backend.sent.push_back ({ name, std::vector<juce::uint8> (data, data + numBytes), now });
        }
        InMemoryMidiBackend& backend;
        juce::String name;
    };

    mutable std::mutex lock;
    juce::StringArray inputNames, outputNames;
    std::vector<Input*> openInputs;
    int numOpenOutputs = 0;
    std::vector<Sent> sent;
};
