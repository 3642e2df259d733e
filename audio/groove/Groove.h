#pragma once

#include "audio/base/Timestamp.h"

#include <atomic>

/**
    A time warp applied to musical positions: playback sends events at warped
    times, recording maps played times back through the inverse warp.

    The amount is written by the message thread (the swing knob) while the audio
    thread warps, so it is an atomic read once per call.
*/
class Groove
{
public:
    Groove() = default;
    virtual ~Groove() = default;

    Groove (const Groove&) = delete;
    Groove& operator= (const Groove&) = delete;

    virtual Timestamp warp (Timestamp time) const noexcept = 0;
    /** The inverse of warp() for times at or after 0. */
    virtual Timestamp unwarp (Timestamp time) const noexcept = 0;

    /** 0 is straight time, 1 the strongest swing; values are not limited. */
    void setAmount (double newAmount) noexcept  { amount.store (newAmount, std::memory_order_relaxed); }
    double getAmount() const noexcept           { return amount.load (std::memory_order_relaxed); }

    /** Debugging aid: asserts that unwarp(warp(t)) stays within the tolerance (in
        quarter notes) of t over the first half quarter note; returns whether it did. */
    bool check (double tolerance) const;

private:
    std::atomic<double> amount { 0.0 };
};

/**
    Swings sixteenth notes: within every eighth note the first sixteenth is
    stretched by s = 1 + amount / 2 and the second compressed by 2 - s, so every
    eighth note keeps its start and its length.
*/
class ShuffleGroove : public Groove
{
public:
    Timestamp warp (Timestamp time) const noexcept override;
    Timestamp unwarp (Timestamp time) const noexcept override;
};
