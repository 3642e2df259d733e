#pragma once

#include "audio/base/Timestamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/** The least-squares line through count points, with the time and position of a reference
    point subtracted first so that large sample counts keep their precision. The fitted
    position at x is position0 + slope * (x - time0) + intercept. Leaves slope and intercept
    unchanged and gives false when the times do not spread (every point on one sample). */
bool linearRegressionEquation (const double* times, const double* positions, int count,
                               double& slope, double& intercept,
                               double time0, double position0) noexcept;

/**
    Follows an external MIDI clock (24 Clock messages per quarter note, with Start,
    Continue, Stop and Song Position Pointer) on one input and turns it into block
    positions and a tempo for the transport.

    The clock's arrivals are jittered by the device's MIDI thread and the block-wise
    hand-over, so the follower does not trust single clocks: it fits a line through the
    last clocks (sample counter against musical position) and predicts from it where the
    audible end of each block lies and how fast the clock runs.

    Audio thread only, no allocation.
*/
class MidiClockFollower
{
public:
    /** One block's result. */
    struct Info
    {
        /** The first Clock after Start or Continue arrived in this block. */
        bool positionJumped = false;
        /** A Clock arrived within the last second. */
        bool clockPresent = false;
        bool isRunning = false;
        /** The block's start and end. */
        Timestamp position { 0.0 };
        Timestamp endPosition { 0.0 };
        double bpm = 120.0;
    };

    static constexpr int maxPoints = 16;
    static constexpr int clocksPerQuarterNote = 24;
    static constexpr double minBpm = 30.0;
    static constexpr double maxBpm = 400.0;

    MidiClockFollower() = default;

    void prepareToPlay (double sampleRate, int blockSize) noexcept;

    /** Moves the prediction earlier by this much; for devices that play late. */
    void setExtraDelay (double seconds) noexcept;

    /** Follows one block of the clock input's messages. */
    Info process (const juce::MidiBuffer& messages, int numSamples, int outputLatencySamples) noexcept;

    /** Adds the current clock as a point of the fit. */
    void pushRegressionPoint() noexcept;

    /** The fitted position (quarter notes) at a sample time. */
    double getRegressionPoint (double sampleTime) const noexcept;

private:
    void handleMessage (const juce::uint8* data, int size) noexcept;
    void predictEnd (int numSamples, int outputLatencySamples) noexcept;

    double extraDelay = 0.0;
    double sampleRate = 0.0;
    int blockSize = 0;
    bool startPending = false;
    int clockCount = 0;
    double pointTimes[maxPoints] {};
    double pointPositions[maxPoints] {};
    int numPoints = 0;
    int64_t sampleCounter = 0;
    double slope = 0.0, intercept = 0.0;
    bool hasFit = false;    // the points since the last start defined a line
    int samplesSinceLastClock = 1 << 30;   // no clock present at first
    Info state;
};
