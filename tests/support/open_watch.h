// Counts the opens of one file or device node (inotify's IN_OPEN, which the
// kernel reports for device nodes too, and not for the O_PATH descriptors that
// only find a node): a test's proof that a program looked at a port without
// opening it.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

#include "platform/posix/unique_fd.h"

namespace kivo::test {

class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watching_ = fd_.IsValid() && ::inotify_add_watch(fd_.Get(), path.c_str(), IN_OPEN) >= 0;
    }

    bool ok() const { return watching_; }

    // The opens reported since the last call.
    int Opens() {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_.Get(), buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    win::posix::UniqueFd fd_;
    bool watching_ = false;
};

}  // namespace kivo::test
