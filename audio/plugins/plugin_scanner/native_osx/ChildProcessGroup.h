#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

/**
    A child process started as the leader of a process group of its own, so that it and
    everything it starts (a plugin may fork) end together.

    The leader's end is noticed without reaping it: until it is reaped its id cannot be
    given to another process, so the group id is still ours when the group is killed.
    Killing therefore always signals the group first and reaps the leader after.

    Not thread-safe: callers that share one serialise their calls.
*/
class ChildProcessGroup
{
public:
    ChildProcessGroup() = default;

    /** Kills whatever is left of the group and reaps the leader. */
    ~ChildProcessGroup();

    /** Starts the program arguments[0] (a full path) with the other arguments. Its
        standard input and outputs are /dev/null and it inherits no other open files,
        signal handlers or blocked signals. False when it could not be started. */
    bool start (const juce::StringArray& arguments);

    /** The leader's process id (also the group's id); 0 before a successful start. */
    pid_t getProcessId() const noexcept         { return pid; }

    /** Whether the leader has been started and has not ended. Never blocks. */
    bool isRunning();

    /** SIGKILL to every process of the group, then the leader is reaped (waiting a few
        seconds at most for it to go). */
    void killAndReap();

    /** The leader's exit code once it has ended by exiting (70 after a crash the
        scanner's handlers caught); -1 while it runs, when it never started and when a
        signal ended it (our own SIGKILL included). */
    int getExitCode() const noexcept            { return exitCode; }

private:
    void noteEnd (int status);

    pid_t pid = 0;
    bool ended = false;
    bool reaped = false;
    int exitCode = -1;

    JUCE_DECLARE_NON_COPYABLE (ChildProcessGroup)
};
