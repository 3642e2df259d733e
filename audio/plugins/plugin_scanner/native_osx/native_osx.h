#pragma once

/** A crash (SIGSEGV, SIGILL, SIGBUS, SIGABRT, SIGFPE) ends the process at once with exit
    code 70: a plugin crashing inside the scanner leaves no crash report behind. */
void disable_error_reporting();

/** The exit code of a process ended by a crash handler. */
constexpr int crashExitCode = 70;

int get_current_process_id();

/** SIGKILL; true when the signal was delivered. */
bool kill_process (int pid);

/** The calling process is killed when its parent (the host) dies. */
void die_with_parent_process();
