// Files on disk as a test scripts them: their bytes, and the opens, reads
// and seeks that fail. CreateFileA is here as well, since it decides whether
// a name is a scripted port or a file; the port side of ReadFile lives with
// the other port I/O in fake_port_io.cpp.
#include "tests/fake/fake_backend.h"

#include <algorithm>
#include <cstring>

namespace kivo::test {

using namespace win;

// Replaces the bytes of a path that is already there. Handles hold a name and a position, not the
// bytes, so a file already open reads the new content from its old position.
void FakeBackend::AddFile(const std::string& path, std::vector<std::uint8_t> bytes) {
    files_[path] = std::move(bytes);
}

// Handles already open stay valid; they then see a file of size 0.
void FakeBackend::RemoveFile(const std::string& path) {
    files_.erase(path);
}

// Holds for every later open of the path, whether or not the file exists. Port names take their
// error from FakePort::open_error instead.
void FakeBackend::FailOpen(const std::string& path, DWORD error) {
    open_failures_[path] = error;
}

void FakeBackend::FailRead(const std::string& path, DWORD error) {
    read_failures_[path] = error;
}

void FakeBackend::FailSeek(const std::string& path, DWORD error) {
    seek_failures_[path] = error;
}

// Opens only what the test has scripted. The creation disposition is recorded but not acted on, so
// a missing file is never created here.
HANDLE FakeBackend::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                void* /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                                DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
    const std::string name = lpFileName != nullptr ? lpFileName : "";
    Record("CreateFileA", name,
           {dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes});
    // A port takes precedence over a file of the same name.
    const bool is_port = ports_.count(name) != 0;
    if (is_port) {
        FakePort& port = *ports_[name];
        if (port.open_error != 0) {
            SetLastError(port.open_error);
            return INVALID_HANDLE_VALUE;
        }
    } else {
        // Checked before existence, so a test can give a missing file an error other than
        // ERROR_FILE_NOT_FOUND.
        if (auto it = open_failures_.find(name); it != open_failures_.end()) {
            SetLastError(it->second);
            return INVALID_HANDLE_VALUE;
        }
        if (files_.find(name) == files_.end()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    }
    // Sharing: an opener without sharing excludes every other opener.
    for (const auto& [value, open] : handles_) {
        // Only a share mode of 0 on either side conflicts; the access modes are not compared. If
        // the first handle was opened with share 0, a second open fails whatever it asks for,
        // until the first is closed.
        if ((open.kind == ObjectKind::File || open.kind == ObjectKind::Port) && open.name == name &&
            (open.share == 0 || dwShareMode == 0)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
    }
    Object object;
    object.kind = is_port ? ObjectKind::Port : ObjectKind::File;
    object.name = name;
    object.share = dwShareMode;
    object.overlapped = (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
    HANDLE handle = NewHandle(std::move(object));
    if (is_port) {
        ports_[name]->opens++;
    } else {
        // The post-increment gives the number of earlier successful opens: 0 for the first, 1 for
        // the second. Failed opens have returned by now and are not counted.
        const int earlier = open_counts_[name]++;
        if (on_open) {
            on_open(name, earlier);
        }
    }
    // Set after on_open, so an error code left by the callback does not reach the caller.
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL FakeBackend::ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                           LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) {
    Record("ReadFile", "",
           {reinterpret_cast<std::uintptr_t>(hFile), nNumberOfBytesToRead,
            reinterpret_cast<std::uintptr_t>(lpOverlapped)});
    // Cleared up front, so the failure paths below report 0 bytes.
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = 0;
    }
    auto* out = static_cast<std::uint8_t*>(lpBuffer);
    // Ports are tried first because only they use lpOverlapped; a file read always completes at
    // once.
    if (Object* port_handle = Find(hFile, ObjectKind::Port)) {
        return ReadPort(*port_handle, out, nNumberOfBytesToRead, lpNumberOfBytesRead,
                        lpOverlapped);
    }
    Object* open = Find(hFile, ObjectKind::File);
    if (open == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (auto it = read_failures_.find(open->name); it != read_failures_.end()) {
        SetLastError(it->second);
        return FALSE;
    }
    auto file = files_.find(open->name);
    // Stands in for a file removed while its handle is open, which then reads as at its end.
    const std::vector<std::uint8_t> empty;
    const std::vector<std::uint8_t>& bytes = file != files_.end() ? file->second : empty;
    // A seek may have put the position past the end; the test keeps the unsigned subtraction from
    // wrapping. With 10 bytes and position 8, a request for 4 gets 2; the next read gets 0 and
    // still returns TRUE, which is how end of file shows.
    const std::size_t available =
        open->position < bytes.size() ? bytes.size() - static_cast<std::size_t>(open->position) : 0;
    const std::size_t n = std::min<std::size_t>(available, nNumberOfBytesToRead);
    if (n > 0) {
        std::memcpy(out, bytes.data() + open->position, n);
    }
    open->position += n;
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = static_cast<DWORD>(n);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD FakeBackend::GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    Record("GetFileSize", "", {reinterpret_cast<std::uintptr_t>(hFile)});
    Object* open = Find(hFile, ObjectKind::File);
    if (open == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    // Looked up on each call, so the size is the current one, not the one at open.
    auto file = files_.find(open->name);
    const std::uint64_t size = file != files_.end() ? file->second.size() : 0;
    if (lpFileSizeHigh != nullptr) {
        *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

DWORD FakeBackend::SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                  DWORD dwMoveMethod) {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(hFile));
    // The high part is recorded here as passed in, because a successful seek overwrites it. The
    // DWORD casts keep a negative distance to 32 bits: -1 is recorded as 0xFFFFFFFF.
    Record("SetFilePointer", it != handles_.end() ? it->second.name : "",
           {reinterpret_cast<std::uintptr_t>(hFile), static_cast<DWORD>(lDistanceToMove),
            lpDistanceToMoveHigh != nullptr ? static_cast<DWORD>(*lpDistanceToMoveHigh) : 0u,
            dwMoveMethod});
    if (Find(hFile, ObjectKind::Port) != nullptr) {
        SetLastError(ERROR_INVALID_FUNCTION);  // ports and devices have no position
        return INVALID_SET_FILE_POINTER;
    }
    Object* open = Find(hFile, ObjectKind::File);
    if (open == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    if (auto failure = seek_failures_.find(open->name); failure != seek_failures_.end()) {
        SetLastError(failure->second);
        return INVALID_SET_FILE_POINTER;
    }
    // The distance: the signed low part alone, or one signed 64-bit value.
    const std::int64_t distance =
        lpDistanceToMoveHigh == nullptr
            ? std::int64_t{lDistanceToMove}
            : static_cast<std::int64_t>(
                  (std::uint64_t{static_cast<DWORD>(*lpDistanceToMoveHigh)} << 32) |
                  static_cast<DWORD>(lDistanceToMove));
    // FILE_BEGIN keeps this 0; an unknown method is refused below.
    std::int64_t base = 0;
    if (dwMoveMethod == FILE_CURRENT) {
        base = static_cast<std::int64_t>(open->position);
    } else if (dwMoveMethod == FILE_END) {
        auto file = files_.find(open->name);
        base = file != files_.end() ? static_cast<std::int64_t>(file->second.size()) : 0;
    } else if (dwMoveMethod != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    std::int64_t target = 0;
    // Checked addition, since overflow of a signed 64-bit sum would be undefined behaviour.
    if (__builtin_add_overflow(base, distance, &target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh == nullptr && target > std::int64_t{0xFFFFFFFF}) {
        SetLastError(ERROR_INVALID_PARAMETER);  // only 32 bits can be returned
        return INVALID_SET_FILE_POINTER;
    }
    // Reached only when every check has passed, so a failed seek leaves the position alone. A
    // target past the end is accepted and does not grow the file.
    open->position = static_cast<std::uint64_t>(target);
    if (lpDistanceToMoveHigh != nullptr) {
        *lpDistanceToMoveHigh = static_cast<LONG>(open->position >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    // The low half can itself be 0xFFFFFFFF, the same value as INVALID_SET_FILE_POINTER; the
    // ERROR_SUCCESS set above lets a caller tell the two apart.
    return static_cast<DWORD>(open->position & 0xFFFFFFFFu);
}

BOOL FakeBackend::FlushFileBuffers(HANDLE hFile) {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(hFile));
    Record("FlushFileBuffers", it != handles_.end() ? it->second.name : "",
           {reinterpret_cast<std::uintptr_t>(hFile)});
    // Files and ports can be flushed; other kinds count as invalid handles. Writes nothing out:
    // success is simply reported.
    if (it == handles_.end() || it->second.kind == ObjectKind::Module ||
        it->second.kind == ObjectKind::DeviceSet || it->second.kind == ObjectKind::Event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A nonzero flush_error makes the flush of that port fail. The count test comes first because
    // at() throws for a name that is not there.
    if (it->second.kind == ObjectKind::Port && ports_.count(it->second.name) != 0 &&
        ports_.at(it->second.name)->flush_error != 0) {
        SetLastError(ports_.at(it->second.name)->flush_error);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace kivo::test
