#include "tools/kivo-cli/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/unique_fd.h"

namespace kivo::cli {
namespace {

std::string WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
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
    const std::string temp = path + ".part." + std::to_string(::getpid());
    win::posix::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.IsValid()) {
        return std::strerror(errno);
    }
    std::string error = WriteAll(fd.Get(), data, size);
    if (error.empty() && fd.Reset() != 0) {
        error = std::strerror(errno);
    }
    if (error.empty() && std::rename(temp.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
    }
    if (!error.empty()) {
        fd.Reset();
        ::unlink(temp.c_str());
    }
    return error;
}

}  // namespace kivo::cli
