#include "engine/download_frame.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/api.h"
#include "platform/scoped_handle.h"
#include "protocol/checksum.h"
#include "protocol/frame_header.h"
#include "protocol/image_window.h"

namespace kivo {
namespace {

using win::BYTE;
using win::DWORD;

// The file is opened for reading as an existing file, shared with nobody.
win::ScopedHandle OpenForFrame(const char* path) {
    return win::ScopedHandle(win::CreateFileA(path, win::GENERIC_READ, 0, nullptr,
                                              win::OPEN_EXISTING, 0, nullptr));
}

// Size of a font file. 0 when it cannot be measured or does not fit the
// header's 24 length bits (the last error says which).
int MeasureFontFile(const char* path, std::uint32_t& size) {
    win::ScopedHandle file = OpenForFrame(path);
    if (!file.IsValid()) {
        return 0;
    }
    DWORD high = 0;
    const DWORD low = win::GetFileSize(file.Get(), &high);
    if (low == win::INVALID_FILE_SIZE && win::GetLastError() != win::ERROR_SUCCESS) {
        return 0;
    }
    file.Close();
    if (high != 0 || low > protocol::kMaxPayloadLength) {
        win::SetLastError(win::ERROR_FILE_TOO_LARGE);
        return 0;
    }
    size = low;
    return 1;
}

}  // namespace

int BuildFrame(const char* pszFilePath, DownloadKind nKind, FrameLink link, DownloadFrame& frame) {
    frame.buffer.clear();
    frame.length = 0;
    if (!IsValidKind(nKind)) {
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return 0;
    }

    // 1. Payload length; a font's is its file size.
    std::uint32_t payload_length = protocol::FixedPayloadLength(nKind);
    if (protocol::IsFontKind(nKind) && MeasureFontFile(pszFilePath, payload_length) == 0) {
        return 0;
    }
    const std::size_t header_length = protocol::FrameHeaderLength(nKind);
    const std::size_t frame_length = header_length + payload_length + 1;

    // 2. The one buffer: header, payload, checksum, spare bytes. Every byte
    // of it is written below, the zeros included.
    DownloadFrame::Buffer buffer;
    try {
        buffer.resize(static_cast<std::size_t>(payload_length) + kSpareBytes);
    } catch (const std::bad_alloc&) {
        win::SetLastError(win::ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    BYTE* const payload = buffer.data() + header_length;

    // 3. Read the payload straight behind the header: a font's whole file, or
    // the kind's window of the image (the first 2 MiB of the file; every
    // window lies inside them). A file that cannot be opened or read gives
    // no frame: a frame of zeros must never reach the printer's flash.
    DWORD read = 0;
    {
        win::ScopedHandle file = OpenForFrame(pszFilePath);
        if (!file.IsValid()) {
            return 0;
        }
        if (protocol::IsFontKind(nKind)) {
            if (!win::ReadFile(file.Get(), payload, payload_length, &read, nullptr)) {
                return 0;
            }
            if (read < payload_length) {
                win::SetLastError(win::ERROR_HANDLE_EOF);  // the file shrank since it was measured
                return 0;
            }
        } else {
            const std::uint32_t offset = protocol::ImageWindowOffset(nKind, link);
            const DWORD window =
                offset < protocol::kImageSize
                    ? std::min<DWORD>(payload_length, protocol::kImageSize - offset)
                    : 0;
            if (win::SetFilePointer(file.Get(), static_cast<win::LONG>(offset), nullptr,
                                    win::FILE_BEGIN) == win::INVALID_SET_FILE_POINTER &&
                win::GetLastError() != win::ERROR_SUCCESS) {
                return 0;
            }
            if (!win::ReadFile(file.Get(), payload, window, &read, nullptr)) {
                return 0;
            }
            if (read == 0) {
                // Nothing in the window: the file ends before it (its window
                // is zeros), or it was emptied after it was checked, and
                // nothing of it would reach the printer but zeros.
                DWORD high = 0;
                const DWORD low = win::GetFileSize(file.Get(), &high);
                if (low == win::INVALID_FILE_SIZE && win::GetLastError() != win::ERROR_SUCCESS) {
                    return 0;
                }
                if (low == 0 && high == 0) {
                    win::SetLastError(win::ERROR_HANDLE_EOF);
                    return 0;
                }
            }
        }
        file.Close();
    }

    // 4. What the file did not fill is zeros: the window past the file's
    // end, and the spare bytes behind the frame.
    std::memset(payload + read, 0, payload_length - read);
    std::memset(buffer.data() + frame_length, 0, buffer.size() - frame_length);

    // 5. Header; 6. checksum over the payload, directly behind it.
    protocol::WriteFrameHeader(buffer.data(), nKind, payload_length);
    buffer[header_length + payload_length] = protocol::XorChecksum(payload, payload_length);

    frame.buffer = std::move(buffer);
    frame.length = frame_length;
    win::SetLastError(win::ERROR_SUCCESS);
    return 1;
}

}  // namespace kivo
