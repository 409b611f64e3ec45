#include "tools/kivo-cli/output_file.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "core/safe_file.h"

namespace kivo::cli {

std::string WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (path == "-") {
        // The frame's bytes as they are: the run-time's text mode would turn
        // each LF byte into CR LF.
        std::fflush(stdout);
        if (::_setmode(::_fileno(stdout), _O_BINARY) == -1) {
            return "standard output cannot be switched to binary";
        }
        const std::size_t written = std::fwrite(data, 1, size, stdout);
        const bool flushed = std::fflush(stdout) == 0;
        ::_setmode(::_fileno(stdout), _O_TEXT);
        return written == size && flushed ? std::string() : std::string("standard output took only part of the frame");
    }
    return files::WriteOutputFile(path, data, size);
}

}  // namespace kivo::cli
