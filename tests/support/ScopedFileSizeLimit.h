#pragma once

#include <csignal>

#include <sys/resource.h>

namespace testsupport
{

/** Lowers the process's file size limit for the scope, so that writing past it fails
    (as on a full disk) even for a user whom folder permissions do not stop. */
struct ScopedFileSizeLimit
{
    explicit ScopedFileSizeLimit (rlim_t maxBytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);

        if (::getrlimit (RLIMIT_FSIZE, &previous) == 0)
        {
            auto limited = previous;
            limited.rlim_cur = maxBytes;
            active = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
        }
    }

    ~ScopedFileSizeLimit()
    {
        if (active)
            ::setrlimit (RLIMIT_FSIZE, &previous);

        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
    bool active = false;
};

} // namespace testsupport
