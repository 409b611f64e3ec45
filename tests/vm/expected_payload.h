// What a frame of each kind must carry over a link: a firmware kind's window
// of the image (zeros past the file's end), or a font's whole file.
#pragma once

#include "protocol/download_kind.h"
#include "protocol/image_window.h"
#include "tests/support/upload_world.h"

namespace kivo::test {

inline Bytes ExpectedPayload(const Bytes& file, int kind, protocol::FrameLink link) {
    const auto k = static_cast<protocol::DownloadKind>(kind);
    const std::uint32_t length = protocol::FixedPayloadLength(k);
    if (length == 0) return file;
    return Window(file, protocol::ImageWindowOffset(k, link), length);
}

}  // namespace kivo::test
