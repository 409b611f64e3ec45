// Owns one platform handle and closes it with CloseHandle when it goes out of
// scope, unless it was closed or released before.
#pragma once

#include <utility>

#include "platform/api.h"

namespace win {

class ScopedHandle {
public:
    ScopedHandle() = default;
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = other.Release();
        }
        return *this;
    }
    ~ScopedHandle() { Close(); }

    HANDLE Get() const { return handle_; }
    bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

    // Closes the handle now; returns what CloseHandle returned (TRUE when
    // there was nothing to close).
    BOOL Close() {
        if (!IsValid()) {
            handle_ = INVALID_HANDLE_VALUE;
            return TRUE;
        }
        return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    }

    HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace win
