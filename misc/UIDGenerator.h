#pragma once

#include <juce_core/juce_core.h>

/**
    Hands out the lowest free positive identifier. Identifier 0 is never handed out
    and is invalid everywhere. Used on the message thread only.
*/
class UIDGenerator
{
public:
    /** Identifiers above this are refused by reserveUID: a damaged project must not
        make the bit set grow to gigabytes. */
    static constexpr int maxReservableUID = 1 << 24;

    UIDGenerator() = default;

    int createUID();

    /** Frees an identifier. */
    void removeUID (int id);

    /** Marks an identifier from stored data as taken, so that createUID never hands it out.
        Returns false, reserving nothing, for ids <= 0 or above maxReservableUID. */
    bool reserveUID (int id);

    bool isTaken (int id) const;

    /** Frees every identifier. */
    void reset();

private:
    juce::BigInteger taken;

    JUCE_DECLARE_NON_COPYABLE (UIDGenerator)
};
