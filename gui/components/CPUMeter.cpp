#include "gui/components/CPUMeter.h"

#include <cmath>

namespace
{
    /** The bar's width for a percentage: that share of the width, within 0 .. width. */
    float barWidthFor (float percent, float width) noexcept
    {
        if (! std::isfinite (percent))
            return 0.0f;

        return juce::jlimit (0.0f, width, percent * 0.01f * width);
    }

    /** The percentage's whole part followed by "%" (37.8 reads 37%). */
    juce::String textFor (float percent)
    {
        // Converting a value beyond int's range would be undefined; no real load comes near.
        const auto whole = std::isfinite (percent) ? (int) juce::jlimit (-1.0e9f, 1.0e9f, percent) : 0;
        return juce::String (whole) + "%";
    }
}

CPUMeter::CPUMeter()
{
    setOpaque (true);
    startTimer (100);
}

CPUMeter::~CPUMeter()
{
    stopTimer();
}

void CPUMeter::timerCallback()
{
    repaint();
}

void CPUMeter::paint (juce::Graphics& g)
{
    const auto percent = value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto barWidth = barWidthFor (percent, w);

    g.fillAll (juce::Colours::black);

    g.setColour (juce::Colours::orange.brighter (0.1f));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, barWidth, h * 0.5f));
    g.setColour (juce::Colours::orange.darker (0.1f));
    g.fillRect (juce::Rectangle<float> (0.0f, h * 0.5f, barWidth, h * 0.5f));

    g.setColour (juce::Colour (textColour));
    g.drawText (textFor (percent), getLocalBounds(), juce::Justification::centred, false);
}
