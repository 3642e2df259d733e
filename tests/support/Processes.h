#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>

namespace testsupport
{

/** Polls the condition until it holds or the time is up, and returns its last value:
    for what other processes do, which no message loop brings. */
template <typename Condition>
bool pollUntil (Condition&& done, int timeoutMilliseconds = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

/** Whether no running process has the id: there is none, or only a zombie (a killed
    orphan waits there until whoever adopted it reaps it, which a container's first
    process may never do). */
inline bool isProcessGone (int pid)
{
    const auto stat = juce::File ("/proc").getChildFile (juce::String (pid)).getChildFile ("stat").loadFileAsString();

    if (stat.isEmpty())
        return true;

    // "pid (name) state ...": the name may hold anything, so the state follows the last ')'.
    const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trimStart();
    return afterName.startsWithChar ('Z') || afterName.startsWithChar ('X');
}

/** The ids of running processes whose command line contains the text. */
inline juce::Array<int> processesWhoseCommandLineContains (const juce::String& text)
{
    juce::Array<int> found;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();

        if (! name.containsOnly ("0123456789"))
            continue;

        const auto commandLine = entry.getFile().getChildFile ("cmdline").loadFileAsString().replaceCharacter (0, ' ');

        if (commandLine.contains (text) && ! isProcessGone (name.getIntValue()))
            found.add (name.getIntValue());
    }

    return found;
}

/** Process ids that no process has now, from the top of the range down (where ids are
    handed out last, so they stay free for a while). */
inline juce::Array<int> unusedProcessIds (int count)
{
    const int limit = juce::File ("/proc/sys/kernel/pid_max").loadFileAsString().trim().getIntValue();
    juce::Array<int> ids;

    for (int id = (limit > 1 ? limit : 32768) - 1; id > 1 && ids.size() < count; --id)
        if (kill ((pid_t) id, 0) != 0 && errno == ESRCH)
            ids.add (id);

    return ids;
}

} // namespace testsupport
