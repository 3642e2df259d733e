/*
 * Identifiers in use are set bits in one bit set, which creating, reserving, freeing and testing
 * all share.
 */
#include "misc/UIDGenerator.h"

int UIDGenerator::createUID()
{
    // Searching from 1 keeps 0 out; with 1, 2 and 4 taken this gives 3.
    const int id = taken.findNextClearBit (1);
    taken.setBit (id);
    return id;
}

void UIDGenerator::removeUID (int id)
{
    jassert (id > 0);

    if (id > 0)
        taken.clearBit (id);
}

bool UIDGenerator::reserveUID (int id)
{
    if (id <= 0 || id > maxReservableUID)
    {
        juce::Logger::writeToLog ("UID refused: " + juce::String (id));
        return false;
    }

    juce::Logger::writeToLog ("UID reserved: " + juce::String (id));
    taken.setBit (id);
    return true;
}

bool UIDGenerator::isTaken (int id) const
{
    return id > 0 && taken[id];
}

void UIDGenerator::reset()
{
    taken.clear();
}
