// Writes to the printer device drivers, lp (parallel port) and usblp (USB
// printer class), so that a write that succeeds means the printer has the
// bytes, and one that cannot succeed fails within the link's write time-out.
//
// usblp: on a non-blocking descriptor the driver returns the full count as
// soon as it has submitted the transfer; the transfer's outcome is stored
// where the next write overwrites it, and a transfer still in flight is
// killed when the device is closed. So a USB write here is a blocking write:
// the driver returns once the transfer has finished, with its error. The
// wait is bounded by a timer signal whose handler does not restart the call
// (the driver then returns EINTR); other signals are held back meanwhile, as
// an interrupted write cannot tell whether its transfer was submitted, and is
// never repeated.
//
// lp: on a non-blocking descriptor the driver fails a write at once while the
// printer reports paper out, offline or a fault (ENOSPC, EIO), or is busy
// (EAGAIN). The link's write time-out exists to give such a printer its time,
// so the write is tried again, with growing pauses, until it goes or the
// time-out has passed.
//
// The steps go through interfaces so that the rules can be tested against a
// scripted driver and a fake clock.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

namespace win::posix {

enum class PrinterWriteResult {
    Complete,    // every byte was taken
    TimedOut,    // the write time-out passed first (error: the last refusal, or 0)
    Incomplete,  // not finished, and waiting was not allowed
    Failed,      // error holds errno
};

// The usblp driver's write, blocking for the duration of one call.
class BlockingWritePort {
public:
    BlockingWritePort() = default;
    BlockingWritePort(const BlockingWritePort&) = delete;
    BlockingWritePort& operator=(const BlockingWritePort&) = delete;
    virtual ~BlockingWritePort() = default;

    // Makes the descriptor blocking and holds back signals other than the
    // timer's and those that end the program; false with errno on failure.
    virtual bool BeginBlocking(int& error) = 0;
    // Undoes BeginBlocking.
    virtual void EndBlocking() = 0;
    // The timer signal interrupts the calling thread after ms milliseconds
    // (and again every few milliseconds after that, until disarmed).
    virtual bool ArmTimer(std::uint64_t ms, int& error) = 0;
    virtual void DisarmTimer() = 0;
    // One write(2); -1 with error set on failure.
    virtual ssize_t Write(const unsigned char* data, std::size_t n, int& error) = 0;
    virtual std::uint64_t NowMs() = 0;
};

// Writes n bytes with blocking writes; deadline_ms is monotonic (UINT64_MAX:
// none). `done` counts the bytes the driver reported as transferred.
PrinterWriteResult WriteBlocking(BlockingWritePort& port, const unsigned char* data, std::size_t n,
                                 std::uint64_t deadline_ms, std::size_t& done, int& error);

// The lp driver's non-blocking write.
class RetryWritePort {
public:
    RetryWritePort() = default;
    RetryWritePort(const RetryWritePort&) = delete;
    RetryWritePort& operator=(const RetryWritePort&) = delete;
    virtual ~RetryWritePort() = default;

    virtual ssize_t Write(const unsigned char* data, std::size_t n, int& error) = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
    virtual std::uint64_t NowMs() = 0;
};

// Writes from data + done until n bytes went, trying again while the printer
// is not ready, until deadline_ms (monotonic; UINT64_MAX: none). Without
// may_wait it returns Incomplete instead of pausing.
PrinterWriteResult WriteRetrying(RetryWritePort& port, const unsigned char* data, std::size_t n,
                                 std::uint64_t deadline_ms, bool may_wait, std::size_t& done,
                                 int& error);

// Whether an lp write's error means "the printer is not ready yet".
bool PrinterNotReady(int error);

// The ports of real descriptors.
class UsbPrinterWritePort final : public BlockingWritePort {
public:
    explicit UsbPrinterWritePort(int fd) : fd_(fd) {}
    ~UsbPrinterWritePort() override;
    bool BeginBlocking(int& error) override;
    void EndBlocking() override;
    bool ArmTimer(std::uint64_t ms, int& error) override;
    void DisarmTimer() override;
    ssize_t Write(const unsigned char* data, std::size_t n, int& error) override;
    std::uint64_t NowMs() override;

private:
    int fd_;
    int flags_ = 0;
    bool blocking_ = false;
    bool timer_made_ = false;
    timer_t timer_{};
    sigset_t saved_mask_{};
};

class LinePrinterWritePort final : public RetryWritePort {
public:
    explicit LinePrinterWritePort(int fd) : fd_(fd) {}
    ssize_t Write(const unsigned char* data, std::size_t n, int& error) override;
    void SleepMs(std::uint32_t ms) override;
    std::uint64_t NowMs() override;

private:
    int fd_;
};

}  // namespace win::posix
