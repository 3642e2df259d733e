#pragma once

/** A crash (SIGSEGV, SIGILL, SIGBUS, SIGABRT, SIGFPE) ends the process at once with exit
    code 70: a plugin crashing inside the scanner leaves no crash report behind. */
void disable_error_reporting();

/** The exit code of a process ended by a crash handler. */
constexpr int crashExitCode = 70;

int get_current_process_id();

/** SIGKILL; true when the signal was delivered. Ids below 1 (process groups) are refused. */
bool kill_process (int pid);

/** The calling process is killed (SIGKILL) when its parent (the host) dies, and at once
    when the parent that started the program has already died. The parent is the one the
    program had when it started (after exec), so this is for programs the host started.
    Linux ties the request to the parent's thread that started the child: a host should
    start the scanner from a thread that outlives it. */
void die_with_parent_process();
