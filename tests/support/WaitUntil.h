#pragma once

#include <chrono>
#include <thread>

namespace testsupport
{

/** Polls the condition until it holds or the time is up, and returns its last value: for
    tests of code that runs its own threads and no message loop. A loaded machine may be
    slow, so tests wait for what they expect rather than for a fixed time. */
template <typename Condition>
bool waitUntil (Condition&& done, int timeoutMilliseconds = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);

    while (! done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return done();

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

} // namespace testsupport
