#include "audio/plugins/plugin_scanner/native_osx/native_osx.h"

#include <csignal>
#include <initializer_list>

#include <sys/prctl.h>
#include <unistd.h>

namespace
{
    /** The parent this program was started by, noted before main runs: once it has died,
        getppid() names whoever adopted the process instead (init or a subreaper). */
    const pid_t parentAtStartup = getppid();

    /** Room for the crash handler to run on when the crash is the stack running out (a
        plugin recursing without end). SIGSTKSZ is no constant in newer C libraries. */
    alignas (16) char crashHandlerStack[64 * 1024];

    extern "C" void endProcessAfterCrash (int)
    {
        _exit (crashExitCode);
    }
}

void disable_error_reporting()
{
    // The alternate stack serves the calling thread only: the scanner probes plugins on
    // the thread that installs the handlers. Crashes on other threads still end here
    // unless they, too, ran out of stack.
    stack_t alternateStack {};
    alternateStack.ss_sp = crashHandlerStack;
    alternateStack.ss_size = sizeof (crashHandlerStack);
    sigaltstack (&alternateStack, nullptr);

    struct sigaction action {};
    action.sa_handler = endProcessAfterCrash;
    action.sa_flags = SA_ONSTACK;
    sigemptyset (&action.sa_mask);

    for (const int crashSignal : { SIGSEGV, SIGILL, SIGBUS, SIGABRT, SIGFPE })
        sigaction (crashSignal, &action, nullptr);
}

int get_current_process_id()
{
    return (int) getpid();
}

bool kill_process (int pid)
{
    // 0 and negative ids name process groups (-1: every process we may signal).
    if (pid <= 0)
        return false;

    return kill ((pid_t) pid, SIGKILL) == 0;
}

void die_with_parent_process()
{
    prctl (PR_SET_PDEATHSIG, SIGKILL);

    // The parent may have died before the request above was in place; nothing would
    // tell us then.
    if (getppid() != parentAtStartup)
        kill (getpid(), SIGKILL);
}
