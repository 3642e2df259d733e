#pragma once

#include <juce_events/juce_events.h>

namespace testsupport
{

/** Runs the message loop until the condition holds or the time is up, and returns the
    condition's last value. Tests wait for what timers and posted messages bring rather
    than for a fixed time: a loaded machine may deliver them late. */
template <typename Condition>
bool runMessageLoopUntil (Condition&& done, int timeoutMilliseconds = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

} // namespace testsupport
