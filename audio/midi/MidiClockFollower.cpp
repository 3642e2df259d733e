#include "audio/midi/MidiClockFollower.h"

#include <algorithm>

bool linearRegressionEquation (const double* times, const double* positions, int count,
                               double& slope, double& intercept,
                               double time0, double position0) noexcept
{
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const double dx = times[i] - time0;
        const double dy = positions[i] - position0;
        sx += dx;
        sy += dy;
        sxx += dx * dx;
        sxy += dx * dy;
    }

    const double n = (double) count;
    const double d = n * sxx - sx * sx;

    if (! (d > 0.0))
        return false;

    slope = (n * sxy - sx * sy) / d;
    intercept = (sy * sxx - sx * sxy) / d;
    return true;
}

void MidiClockFollower::prepareToPlay (double newSampleRate, int newBlockSize) noexcept
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
}

void MidiClockFollower::setExtraDelay (double seconds) noexcept
{
    extraDelay = seconds;
}

void MidiClockFollower::pushRegressionPoint() noexcept
{
    const double time = (double) sampleCounter;
    const double position = clockCount / (double) clocksPerQuarterNote;

    if (numPoints == maxPoints)
    {
        std::copy (pointTimes + 1, pointTimes + maxPoints, pointTimes);
        std::copy (pointPositions + 1, pointPositions + maxPoints, pointPositions);
        --numPoints;
    }

    pointTimes[numPoints] = time;
    pointPositions[numPoints] = position;
    ++numPoints;

    // Points that all share one sample time (clocks handed over on one sample) define
    // no line; until they do, the block moves on at the last tempo. An older fit is not
    // kept: it was measured from a point that may have just left.
    hasFit = numPoints >= 2
             && linearRegressionEquation (pointTimes, pointPositions, numPoints, slope, intercept,
                                          pointTimes[0], pointPositions[0]);
}

double MidiClockFollower::getRegressionPoint (double sampleTime) const noexcept
{
    return pointPositions[0] + slope * (sampleTime - pointTimes[0]) + intercept;
}

void MidiClockFollower::handleMessage (const juce::uint8* data, int size) noexcept
{
    if (size < 1)
        return;

    switch (data[0])
    {
        case 0xf2:  // Song Position Pointer, in sixteenths of six clocks each
            if (size >= 3)
                clockCount = 6 * ((data[2] & 0x7f) * 128 + (data[1] & 0x7f));
            state.isRunning = false;
            startPending = false;
            break;

        case 0xf8:  // Clock
            samplesSinceLastClock = 0;

            if (startPending)
            {
                state.isRunning = true;
                startPending = false;
                state.position = state.endPosition = Timestamp (clockCount / (double) clocksPerQuarterNote);
                state.positionJumped = true;
                sampleCounter = 0;
                numPoints = 0;
                hasFit = false;
                pushRegressionPoint();
            }
            else if (state.isRunning)
            {
                ++clockCount;
                pushRegressionPoint();
            }
            break;

        case 0xfa:  // Start
            clockCount = 0;
            state.isRunning = false;
            startPending = true;
            break;

        case 0xfb:  // Continue: from the song position held
            startPending = true;
            break;

        case 0xfc:  // Stop
            state.isRunning = false;
            break;

        default:
            break;
    }
}

MidiClockFollower::Info MidiClockFollower::process (const juce::MidiBuffer& messages,
                                                    int numSamples, int outputLatencySamples) noexcept
{
    state.positionJumped = false;
    int lastEventPosition = 0;

    for (const auto metadata : messages)
    {
        sampleCounter += metadata.samplePosition - lastEventPosition;
        lastEventPosition = metadata.samplePosition;
        handleMessage (metadata.data, metadata.numBytes);
    }

    sampleCounter += numSamples - lastEventPosition;

    const bool timedOut = samplesSinceLastClock > (int) sampleRate;
    if (! timedOut)
        samplesSinceLastClock += numSamples;

    state.clockPresent = ! timedOut;
    state.isRunning = state.isRunning && state.clockPresent;

    if (! state.positionJumped)
        state.position = state.endPosition;

    if (state.isRunning)
        predictEnd (numSamples, outputLatencySamples);

    return state;
}

void MidiClockFollower::predictEnd (int numSamples, int outputLatencySamples) noexcept
{
    const double blockSeconds = sampleRate > 0.0 ? numSamples / sampleRate : 0.0;

    // Until the clocks define a line, the block moves on at the last tempo.
    if (! hasFit)
    {
        state.endPosition = state.position + Timestamp (state.bpm / 60.0 * blockSeconds);
        return;
    }

    // Aim at the moment the block is heard: past the device's latency, and into the
    // block by a little more than half, where the clock was on average when its
    // messages were handed over.
    const int64_t t = sampleCounter + outputLatencySamples
                      - (int64_t) (extraDelay * sampleRate) + (blockSize * 3) / 5;
    const double p1 = getRegressionPoint ((double) t);
    const double p2 = getRegressionPoint ((double) t + sampleRate);

    state.bpm = juce::jlimit (minBpm, maxBpm, (p2 - p1) * 60.0);

    // The transport never moves slower than a sixth of a quarter note per second.
    const double floor = state.position.toDouble() + (1.0 / 6.0) * blockSeconds;
    state.endPosition = Timestamp (floor > p1 ? floor : p1);
}
