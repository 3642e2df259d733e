#include "audio/plugins/plugin_scanner/native_osx/ChildProcessGroup.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    /** A SIGKILLed process is gone within moments; one that is not (stuck in the
        kernel) is left to a later try rather than blocking the caller. */
    constexpr int reapWaitMilliseconds = 5000;

    /** The spawn's file actions, released however start() leaves. */
    struct FileActions
    {
        FileActions()   { posix_spawn_file_actions_init (&actions); }
        ~FileActions()  { posix_spawn_file_actions_destroy (&actions); }

        posix_spawn_file_actions_t actions;
    };

    struct SpawnAttributes
    {
        SpawnAttributes()   { posix_spawnattr_init (&attributes); }
        ~SpawnAttributes()  { posix_spawnattr_destroy (&attributes); }

        posix_spawnattr_t attributes;
    };
}

ChildProcessGroup::~ChildProcessGroup()
{
    killAndReap();
}

bool ChildProcessGroup::start (const juce::StringArray& arguments)
{
    jassert (pid == 0); // one process per object

    if (pid != 0 || arguments.isEmpty())
        return false;

    std::vector<std::string> texts;

    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& text : texts)
        argv.push_back (text.data());

    argv.push_back (nullptr);

    FileActions files;
    posix_spawn_file_actions_addopen (&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&files.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

   #if defined (__GLIBC__) && __GLIBC_PREREQ (2, 34)
    // The host's files (its display connection, its projects) are none of the scanner's business.
    posix_spawn_file_actions_addclosefrom_np (&files.actions, STDERR_FILENO + 1);
   #endif

    sigset_t noSignals, everySignal;
    sigemptyset (&noSignals);
    sigfillset (&everySignal);
    sigdelset (&everySignal, SIGKILL);
    sigdelset (&everySignal, SIGSTOP);

    // A group of its own (id = the child's id), so that killing it reaches what it started.
    SpawnAttributes spawn;
    posix_spawnattr_setflags (&spawn.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup (&spawn.attributes, 0);
    posix_spawnattr_setsigmask (&spawn.attributes, &noSignals);
    posix_spawnattr_setsigdefault (&spawn.attributes, &everySignal);

    pid_t child = 0;

    if (posix_spawn (&child, argv[0], &files.actions, &spawn.attributes, argv.data(), environ) != 0)
        return false;

    pid = child;
    ended = reaped = false;
    exitCode = -1;
    return true;
}

bool ChildProcessGroup::isRunning()
{
    if (pid == 0 || ended)
        return false;

    for (;;)
    {
        siginfo_t info {};

        // WNOWAIT: looked at, not reaped, so the id stays ours until the group is killed.
        if (waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0)
        {
            if (info.si_pid == 0)
                return true;

            ended = true;
            exitCode = info.si_code == CLD_EXITED ? info.si_status : -1;
            return false;
        }

        if (errno != EINTR)
        {
            // No longer our child to wait for (reaped elsewhere): its id may be anyone's
            // now, so it is never signalled again.
            ended = reaped = true;
            return false;
        }
    }
}

void ChildProcessGroup::noteEnd (int status)
{
    ended = true;
    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

void ChildProcessGroup::killAndReap()
{
    if (pid == 0 || reaped)
        return;

    // The leader is not reaped yet, so no other process can have its id as group id.
    kill (-pid, SIGKILL);

    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + reapWaitMilliseconds;

    for (;;)
    {
        int status = 0;
        const pid_t result = waitpid (pid, &status, WNOHANG);

        if (result == pid)
        {
            noteEnd (status);
            reaped = true;
            return;
        }

        if (result < 0 && errno != EINTR)
        {
            ended = reaped = true;
            return;
        }

        if (juce::Time::getMillisecondCounterHiRes() > giveUpAt)
        {
            juce::Logger::writeToLog ("Process " + juce::String ((int) pid) + " did not end after SIGKILL");
            return;
        }

        juce::Thread::sleep (1);
    }
}
