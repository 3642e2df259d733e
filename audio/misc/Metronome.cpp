#include "audio/misc/Metronome.h"

#include <cmath>

void Metronome::setSampleRate (double sampleRate)
{
    jassert (sampleRate > 0.0);
    decay = (float) (1.0 / (sampleRate * 0.1));
    barIncrement = (float) (440.0 / sampleRate);
    beatIncrement = (float) (220.0 / sampleRate);
}

void Metronome::skipSilence (int numSamples, double volume, int beepOffset, bool beepIsBar) noexcept
{
    const auto target = (float) volume;
    // The volume smoother takes one more step than there are samples (see process).
    smoothedVolume = target + (smoothedVolume - target) * std::pow (0.99f, (float) (numSamples + 1));

    auto samplesOfDecay = numSamples;

    if (beepOffset >= 0)
    {
        phaseIncrement = beepIsBar ? barIncrement : beatIncrement;
        envelope = 1.0f;
        samplesOfDecay = numSamples - beepOffset;
    }

    envelope = juce::jmax (0.0f, envelope - decay * (float) samplesOfDecay);

    // The envelope's smoother lags a few hundred samples at most; where nothing is
    // heard, it may as well have caught up.
    smoothedEnvelope = envelope > 0.0f ? envelope : smoothedEnvelope * std::pow (0.95f, (float) numSamples) + 1.0e-14f;

    const auto advanced = (double) phase + (double) phaseIncrement * numSamples;
    phase = (float) (advanced - std::floor (advanced));
}

void Metronome::process (juce::AudioSampleBuffer& buffer, int startSample, int numSamples,
                         int startChannel, int numChannels, Timestamp blockStart, Timestamp blockEnd) noexcept
{
    jassert (numChannels == 1 || numChannels == 2);

    if (buffer.getNumChannels() < startChannel + numChannels || ! getActive() || numSamples <= 0)
        return;

    const auto volume = getBeepVolume();

    // At most one beep starts in a block: at the last beat before its end.
    int beepSample = -1;
    bool beepIsBar = false;
    const auto beat = blockEnd.quantize (Timestamp (1, 1), false);

    if (blockStart <= beat && beat < blockEnd)
    {
        const auto bar = blockEnd.quantize (Timestamp (4, 1), false);
        beepIsBar = blockStart <= bar && bar < blockEnd;

        const auto length = (blockEnd - blockStart).toDouble();
        const auto fraction = (length - (blockEnd - beat).toDouble()) / length;
        beepSample = startSample + juce::jlimit (0, numSamples - 1, (int) (numSamples * fraction));
    }

    // Between beeps the click has died away, or the volume is and stays at zero:
    // nothing audible would be added, so the oscillator, envelope and smoothers move
    // on in closed form instead of per sample.
    const bool clickFaded = beepSample < 0 && envelope == 0.0f && smoothedEnvelope < silentLevel;
    const bool muted = volume == 0.0 && smoothedVolume < silentLevel;

    if (clickFaded || muted)
    {
        skipSilence (numSamples, volume, beepSample < 0 ? -1 : beepSample - startSample, beepIsBar);
        return;
    }

    float* left = buffer.getWritePointer (startChannel);
    float* right = numChannels == 2 ? buffer.getWritePointer (startChannel + 1) : nullptr;
    const auto volumeTarget = (float) volume;
    const auto end = startSample + numSamples;

    for (int i = startSample; ; ++i)
    {
        smoothedVolume = smoothedVolume * 0.99f + volumeTarget * 0.01f;

        if (i == beepSample)
        {
            // The phase runs on, so that a new beep does not start with a click.
            phaseIncrement = beepIsBar ? barIncrement : beatIncrement;
            envelope = 1.0f;
        }

        if (i == end)
            break;

        const auto value = std::sin (juce::MathConstants<float>::twoPi * phase) * smoothedEnvelope * smoothedVolume;
        left[i] += value;

        if (right != nullptr)
            right[i] += value;

        phase += phaseIncrement;
        phase -= std::floor (phase);

        envelope -= decay;

        if (envelope < 0.0f)
            envelope = 0.0f;

        // The tiny constant keeps the smoother out of the denormal range.
        smoothedEnvelope = smoothedEnvelope + (envelope - smoothedEnvelope) * 0.05f + 1.0e-14f;
    }
}
