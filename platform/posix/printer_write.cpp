#include "platform/posix/printer_write.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/posix/clock.h"

namespace win::posix {
namespace {

constexpr std::uint64_t kNoDeadline = UINT64_MAX;
// After the first expiry the timer fires again this often, so that a signal
// that came just before the write began cannot leave it waiting unbounded.
constexpr long kTimerRepeatNs = 20 * 1000000L;
// Pauses between two tries of a printer that is not ready: short at first,
// as a busy printer is ready again within milliseconds, then longer, as
// paper out or offline last until someone attends to the printer.
constexpr std::uint32_t kFirstRetryMs = 5;
constexpr std::uint32_t kLongestRetryMs = 200;

// The timer's signal: a real-time signal that nothing else here uses.
int TimerSignal() {
    return SIGRTMIN + 5;
}

void OnTimerSignal(int) {}

// Installed once, without SA_RESTART, so that the interrupted write returns.
bool InstallTimerHandler(int& error) {
    static std::once_flag once;
    static int install_error = 0;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = OnTimerSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        if (::sigaction(TimerSignal(), &action, nullptr) != 0) {
            install_error = errno;
        }
    });
    error = install_error;
    return install_error == 0;
}

}  // namespace

bool PrinterNotReady(int error) {
    // EAGAIN: busy; ENOSPC: paper out; EIO: offline or a fault.
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOSPC || error == EIO;
}

PrinterWriteResult WriteBlocking(BlockingWritePort& port, const unsigned char* data, std::size_t n,
                                 std::uint64_t deadline_ms, std::size_t& done, int& error) {
    error = 0;
    if (done >= n) {
        return PrinterWriteResult::Complete;
    }
    if (!port.BeginBlocking(error)) {
        return PrinterWriteResult::Failed;
    }
    PrinterWriteResult result = PrinterWriteResult::Complete;
    while (done < n) {
        const std::uint64_t now = port.NowMs();
        if (deadline_ms != kNoDeadline) {
            if (now >= deadline_ms) {
                result = PrinterWriteResult::TimedOut;
                break;
            }
            if (!port.ArmTimer(deadline_ms - now, error)) {
                result = PrinterWriteResult::Failed;
                break;
            }
        }
        int write_error = 0;
        const ssize_t put = port.Write(data + done, n - done, write_error);
        if (deadline_ms != kNoDeadline) {
            port.DisarmTimer();
        }
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && write_error == EINTR) {
            // The transfer may be under way; repeating the bytes could give
            // the printer them twice. Only the timer gets through here.
            result = port.NowMs() >= deadline_ms ? PrinterWriteResult::TimedOut
                                                 : PrinterWriteResult::Failed;
            error = result == PrinterWriteResult::Failed ? EINTR : 0;
            break;
        }
        error = put < 0 ? write_error : EIO;  // a transfer of nothing is no progress
        result = PrinterWriteResult::Failed;
        break;
    }
    port.EndBlocking();
    return result;
}

PrinterWriteResult WriteRetrying(RetryWritePort& port, const unsigned char* data, std::size_t n,
                                 std::uint64_t deadline_ms, bool may_wait, std::size_t& done,
                                 int& error) {
    error = 0;
    std::uint32_t pause = kFirstRetryMs;
    int refusal = 0;
    while (done < n) {
        int write_error = 0;
        const ssize_t put = port.Write(data + done, n - done, write_error);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            pause = kFirstRetryMs;
            refusal = 0;
            continue;
        }
        if (put < 0 && write_error == EINTR) {
            continue;
        }
        if (put < 0 && !PrinterNotReady(write_error)) {
            error = write_error;
            return PrinterWriteResult::Failed;
        }
        refusal = put < 0 ? write_error : EAGAIN;
        const std::uint64_t now = port.NowMs();
        if (now >= deadline_ms) {
            error = refusal;
            return PrinterWriteResult::TimedOut;
        }
        if (!may_wait) {
            return PrinterWriteResult::Incomplete;
        }
        port.SleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(pause, deadline_ms - now)));
        pause = std::min(pause * 2, kLongestRetryMs);
    }
    return PrinterWriteResult::Complete;
}

// ---------------------------------------------------------------------------
// Real descriptors

UsbPrinterWritePort::~UsbPrinterWritePort() {
    if (blocking_) {
        EndBlocking();
    }
    if (timer_made_) {
        ::timer_delete(timer_);
    }
}

bool UsbPrinterWritePort::BeginBlocking(int& error) {
    if (!InstallTimerHandler(error)) {
        return false;
    }
    flags_ = ::fcntl(fd_, F_GETFL);
    if (flags_ < 0 || ::fcntl(fd_, F_SETFL, flags_ & ~O_NONBLOCK) != 0) {
        error = errno;
        return false;
    }
    // Only the timer and the signals that end the program get through.
    sigset_t held;
    sigfillset(&held);
    for (int keep : {TimerSignal(), SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE,
                     SIGILL, SIGABRT, SIGTRAP}) {
        sigdelset(&held, keep);
    }
    ::pthread_sigmask(SIG_BLOCK, &held, &saved_mask_);
    blocking_ = true;
    return true;
}

void UsbPrinterWritePort::EndBlocking() {
    ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    ::fcntl(fd_, F_SETFL, flags_);
    blocking_ = false;
}

bool UsbPrinterWritePort::ArmTimer(std::uint64_t ms, int& error) {
    if (!timer_made_) {
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = TimerSignal();
        event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));  // sigev_notify_thread_id
        if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
            error = errno;
            return false;
        }
        timer_made_ = true;
    }
    itimerspec when{};
    const std::uint64_t capped = std::min<std::uint64_t>(ms, 24u * 3600u * 1000u);
    when.it_value.tv_sec = static_cast<time_t>(capped / 1000u);
    when.it_value.tv_nsec = static_cast<long>(capped % 1000u) * 1000000L;
    if (capped == 0) {
        when.it_value.tv_nsec = 1;  // zero would disarm it
    }
    when.it_interval.tv_nsec = kTimerRepeatNs;
    if (::timer_settime(timer_, 0, &when, nullptr) != 0) {
        error = errno;
        return false;
    }
    return true;
}

void UsbPrinterWritePort::DisarmTimer() {
    itimerspec off{};
    ::timer_settime(timer_, 0, &off, nullptr);
    // A signal that fired just before is delivered at once (it is not held
    // back) and its handler does nothing.
}

ssize_t UsbPrinterWritePort::Write(const unsigned char* data, std::size_t n, int& error) {
    const ssize_t put = ::write(fd_, data, n);
    if (put < 0) {
        error = errno;
    }
    return put;
}

std::uint64_t UsbPrinterWritePort::NowMs() {
    return MonotonicMs();
}

ssize_t LinePrinterWritePort::Write(const unsigned char* data, std::size_t n, int& error) {
    const ssize_t put = ::write(fd_, data, n);
    if (put < 0) {
        error = errno;
    }
    return put;
}

void LinePrinterWritePort::SleepMs(std::uint32_t ms) {
    win::posix::SleepMs(ms);
}

std::uint64_t LinePrinterWritePort::NowMs() {
    return MonotonicMs();
}

}  // namespace win::posix
