#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/**
    The audio load in the main window's title row: an orange bar over black, as wide
    as the share of the block time the audio callback needs, with the percentage over
    it. Repainted ten times a second from a value the audio thread keeps up to date.

    The value crosses threads as an atomic, read once per paint: no lock is needed, and
    a value a frame late only shows a frame late. Message thread only, but for the
    writer of that value.
*/
class CPUMeter : public juce::Component,
                 private juce::Timer
{
public:
    /** The text's colour. */
    static constexpr juce::uint32 textColour = 0xffd0d0d0;

    CPUMeter();
    ~CPUMeter() override;

    /** The percentage to show from now on (not owned; it must outlive the meter or be
        replaced first). Null shows 0. */
    void setValue (const std::atomic<float>* source) noexcept     { value = source; }

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    const std::atomic<float>* value = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPUMeter)
};
