/*
 * Writes "-" to standard output byte for byte, repeating short writes, and hands other paths to
 * files::WriteOutputFile.
 */
#include "tools/kivo-cli/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/safe_file.h"

namespace kivo::cli {
namespace {

std::string WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // May take fewer bytes than asked: if 60 of 100 go, the next turn asks for 40.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            // A signal interrupted it before any byte went.
            if (errno == EINTR) {
                continue;
            }
            return std::strerror(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

std::string WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (path == "-") {
        return WriteAll(STDOUT_FILENO, data, size);
    }
    return files::WriteOutputFile(path, data, size);
}

}  // namespace kivo::cli
