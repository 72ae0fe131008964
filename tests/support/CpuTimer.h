#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

// The processor time this process has spent since start(), in milliseconds.
// Guards against runaway work (a quadratic pass, a loop on a hostile file)
// compare this, not the wall clock, which a loaded machine stretches.
class CpuTimer
{
public:
    CpuTimer() { start(); }
    void start() { m_start = now(); }
    int64_t elapsed() const { return (now() - m_start) / 1000000; }

private:
    static int64_t now() // nanoseconds
    {
#ifdef _WIN32
        FILETIME created, exited, kernel, user;
        if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
            return 0;
        const auto ticks = [](const FILETIME &time) {
            return (int64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
        };
        return (ticks(kernel) + ticks(user)) * 100;
#else
        timespec time{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
        return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
#endif
    }

    int64_t m_start = 0;
};
