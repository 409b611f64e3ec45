// Under wine a socket is a host socket, and the host's kernel counts what the
// peer has not acknowledged (SIOCOUTQ), as the Linux build asks it. Wine
// hands out the host descriptor of a handle (its ntdll's
// wine_server_handle_to_fd, which gives the caller a descriptor of its own);
// the questions go to the host kernel directly, there being no other way
// from a Windows program. Nothing here runs on Windows: without wine's
// entry points the answer is "not known".
#include "platform/win32/wine_host_socket.h"

#include <windows.h>

#include <cstdint>

namespace win::native {
namespace {

using HandleToFd = unsigned (*)(HANDLE handle, unsigned access, int* fd, unsigned* options);

// The host's (x86-64 Linux) system calls and numbers.
// (Arguments are 64-bit values: a Windows long has 32 bits.)
using Word = std::intptr_t;
constexpr Word kSysIoctl = 16;
constexpr Word kSysClose = 3;
constexpr Word kSysGetsockopt = 55;
constexpr Word kSiocoutq = 0x5411;
constexpr Word kIpprotoTcp = 6;
constexpr Word kTcpInfo = 11;
constexpr unsigned char kTcpClose = 7;

Word HostCall(Word number, Word a, Word b, Word c, Word d = 0, Word e = 0) {
#if defined(__x86_64__)
    Word result;
    register Word r10 __asm__("r10") = d;
    register Word r8 __asm__("r8") = e;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                     : "rcx", "r11", "memory");
    return result;
#else
    (void)number, (void)a, (void)b, (void)c, (void)d, (void)e;
    return -1;
#endif
}

HandleToFd WineHandleToFd() {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr) {
        return nullptr;  // not wine
    }
    return reinterpret_cast<HandleToFd>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_server_handle_to_fd")));
}

// The host descriptor wine gave us, closed again when done.
class HostFd {
public:
    explicit HostFd(int fd) : fd_(fd) {}
    ~HostFd() {
        if (fd_ >= 0) {
            HostCall(kSysClose, fd_, 0, 0);
        }
    }
    HostFd(const HostFd&) = delete;
    HostFd& operator=(const HostFd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool HostSendQueueOf(std::uintptr_t s, HostSendQueue* queue) {
    static const HandleToFd handle_to_fd = WineHandleToFd();
    if (handle_to_fd == nullptr) {
        return false;
    }
    int raw = -1;
    unsigned options = 0;
    if (handle_to_fd(reinterpret_cast<HANDLE>(s), 0, &raw, &options) != 0 || raw < 0) {
        return false;
    }
    const HostFd fd(raw);
    int queued = 0;
    if (HostCall(kSysIoctl, fd.Get(), kSiocoutq, reinterpret_cast<Word>(&queued)) != 0 ||
        queued < 0) {
        return false;
    }
    // The first byte of the host's tcp_info is the connection's state.
    unsigned char info[8] = {};
    unsigned length = sizeof info;
    const bool closed = HostCall(kSysGetsockopt, fd.Get(), kIpprotoTcp, kTcpInfo,
                                 reinterpret_cast<Word>(info), reinterpret_cast<Word>(&length)) == 0 &&
                        info[0] == kTcpClose;
    queue->unacknowledged = static_cast<std::uint32_t>(queued);
    queue->closed = closed;
    return true;
}

}  // namespace win::native
