#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <type_traits>

/**
    The do-nothing half of a processor that tests and benchmarks stand in a graph
    or a plugin module: no programs, no editor, no tail, no MIDI and no state.
    A stand-in overrides only what it is there to show (its name, its
    processing, its state); Base is juce::AudioProcessor or
    juce::AudioPluginInstance, whose constructors are passed through.
*/
template <typename Base>
class InertProcessor : public Base
{
    static_assert (std::is_base_of_v<juce::AudioProcessor, Base>);

public:
    using Base::Base;

    void prepareToPlay (double, int) override                                   {}
    void releaseResources() override                                            {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override   {}
    double getTailLengthSeconds() const override                                { return 0.0; }
    bool acceptsMidi() const override                                           { return false; }
    bool producesMidi() const override                                          { return false; }
    juce::AudioProcessorEditor* createEditor() override                         { return nullptr; }
    bool hasEditor() const override                                             { return false; }
    int getNumPrograms() override                                               { return 1; }
    int getCurrentProgram() override                                            { return 0; }
    void setCurrentProgram (int) override                                       {}
    const juce::String getProgramName (int) override                            { return {}; }
    void changeProgramName (int, const juce::String&) override                  {}
    void getStateInformation (juce::MemoryBlock&) override                      {}
    void setStateInformation (const void*, int) override                        {}
};
