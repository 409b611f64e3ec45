// Time: the monotonic clock, the pause, and the backend's Sleep, tick count
// and local time. Sleep is more than a pause: the sockets keep sending what
// they accepted while the caller waits for the printer.
#include "platform/posix/clock.h"

#include "platform/posix/posix_backend.h"

#include <time.h>

#include <cerrno>

namespace win::posix {

std::uint64_t MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::uint64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

void SleepMs(std::uint32_t ms) {
    timespec request{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    timespec remaining{};
    while (::nanosleep(&request, &remaining) != 0 && errno == EINTR) {
        request = remaining;
    }
}

void PosixBackend::Sleep(DWORD dwMilliseconds) {
    // Whatever the sockets accepted keeps going out during the pause, as the
    // socket layer sends on its own on Windows; the printer has it while the
    // caller waits for its answer.
    const std::uint64_t deadline = MonotonicMs() + dwMilliseconds;
    while (FlushAllSockets()) {
        const std::uint64_t now = MonotonicMs();
        if (now >= deadline) {
            return;
        }
        WaitForSocketRoom(static_cast<int>(deadline - now));
    }
    const std::uint64_t now = MonotonicMs();
    if (now >= deadline) {
        return;
    }
    SleepMs(static_cast<std::uint32_t>(deadline - now));
}

DWORD PosixBackend::GetTickCount() {
    return static_cast<DWORD>(MonotonicMs());
}

void PosixBackend::GetLocalTime(SYSTEMTIME* lpSystemTime) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    ::localtime_r(&now.tv_sec, &local);
    lpSystemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    lpSystemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    lpSystemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    lpSystemTime->wDay = static_cast<WORD>(local.tm_mday);
    lpSystemTime->wHour = static_cast<WORD>(local.tm_hour);
    lpSystemTime->wMinute = static_cast<WORD>(local.tm_min);
    lpSystemTime->wSecond = static_cast<WORD>(local.tm_sec);
    lpSystemTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

}  // namespace win::posix
