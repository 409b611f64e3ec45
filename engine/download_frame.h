// The download frame: a header that says what follows and how long it is, the
// payload taken from the image or font file, and one XOR checksum byte. Their
// layout is the printer protocol's (protocol/); here the frame is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "engine/upload_types.h"

namespace kivo {

inline constexpr std::uint32_t kSpareBytes = 20;  // in a frame buffer beyond the payload

// An allocator that leaves new bytes as they come: the frame builder writes
// every byte of its buffer itself, zeros included, so a megabyte is not
// zeroed first only to be read over.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(p)) U;
        } else {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    }
};

// A built frame. The buffer is the payload length plus 20 bytes; the frame
// occupies its first `length` bytes and the spare bytes behind it are zeros
// and never sent.
struct DownloadFrame {
    using Buffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;
    Buffer buffer;
    std::size_t length = 0;

    const std::uint8_t* data() const { return buffer.data(); }
};

// Builds the frame of `nKind` from the file for `link`. Returns 1 when the
// frame is built, 0 when it is not; then no frame must be sent, and the
// platform's last error says why: the file could not be opened or read, a
// firmware file holds no byte at all (ERROR_HANDLE_EOF; it was emptied after
// its check), a font file delivered fewer bytes than its measured size
// (ERROR_HANDLE_EOF) or is larger than 24 length bits can say, or the kind is
// not 1 to 8. A firmware file that is not empty but shorter than its window is
// no failure: the missing bytes are zeros. A font file measured empty gives a
// frame of the header and the checksum alone.
int BuildFrame(const char* pszFilePath, DownloadKind nKind, FrameLink link, DownloadFrame& frame);

}  // namespace kivo
