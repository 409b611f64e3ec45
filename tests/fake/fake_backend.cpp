#include "tests/fake/fake_backend.h"

#include <algorithm>
#include <cstring>

namespace kivo::test {

using namespace win;

FakeBackend::FakeBackend() = default;
FakeBackend::~FakeBackend() = default;

void FakeBackend::AddFile(const std::string& path, std::vector<std::uint8_t> bytes) {
    files_[path] = std::move(bytes);
}

void FakeBackend::RemoveFile(const std::string& path) {
    files_.erase(path);
}

void FakeBackend::FailOpen(const std::string& path, DWORD error) {
    open_failures_[path] = error;
}

void FakeBackend::FailRead(const std::string& path, DWORD error) {
    read_failures_[path] = error;
}

void FakeBackend::ScriptRandom(std::vector<int> values) {
    scripted_random_ = std::move(values);
    next_scripted_ = 0;
}

std::vector<FakeCall> FakeBackend::CallsOf(const std::string& function) const {
    std::vector<FakeCall> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [&](const FakeCall& c) { return c.function == function; });
    return out;
}

void FakeBackend::Record(std::string function, std::string name, std::vector<std::uint64_t> args) {
    calls_.push_back({std::move(function), std::move(name), std::move(args)});
}

FakeBackend::OpenFile* FakeBackend::Find(HANDLE handle) {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == handles_.end() ? nullptr : &it->second;
}

HANDLE FakeBackend::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                void* /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                                DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
    const std::string path = lpFileName != nullptr ? lpFileName : "";
    Record("CreateFileA", path,
           {dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes});
    if (auto it = open_failures_.find(path); it != open_failures_.end()) {
        SetLastError(it->second);
        return INVALID_HANDLE_VALUE;
    }
    if (files_.find(path) == files_.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Sharing: an opener without sharing excludes every other opener.
    for (const auto& [value, open] : handles_) {
        if (open.path == path && (open.share == 0 || dwShareMode == 0)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
    }
    const int earlier = open_counts_[path]++;
    const std::uintptr_t value = next_handle_;
    next_handle_ += 4;
    handles_[value] = OpenFile{path, 0, dwShareMode};
    if (on_open) {
        on_open(path, earlier);
    }
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(value);
}

BOOL FakeBackend::ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                           LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) {
    Record("ReadFile", "",
           {reinterpret_cast<std::uintptr_t>(hFile), nNumberOfBytesToRead,
            reinterpret_cast<std::uintptr_t>(lpOverlapped)});
    if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = 0;
    }
    OpenFile* open = Find(hFile);
    if (open == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (auto it = read_failures_.find(open->path); it != read_failures_.end()) {
        SetLastError(it->second);
        return FALSE;
    }
    auto file = files_.find(open->path);
    const std::vector<std::uint8_t> empty;
    const std::vector<std::uint8_t>& bytes = file != files_.end() ? file->second : empty;
    const std::size_t available =
        open->position < bytes.size() ? bytes.size() - open->position : 0;
    const std::size_t n = std::min<std::size_t>(available, nNumberOfBytesToRead);
    if (n > 0) {
        std::memcpy(lpBuffer, bytes.data() + open->position, n);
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
    OpenFile* open = Find(hFile);
    if (open == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    auto file = files_.find(open->path);
    const std::uint64_t size = file != files_.end() ? file->second.size() : 0;
    if (lpFileSizeHigh != nullptr) {
        *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL FakeBackend::CloseHandle(HANDLE hObject) {
    Record("CloseHandle", "", {reinterpret_cast<std::uintptr_t>(hObject)});
    if (handles_.erase(reinterpret_cast<std::uintptr_t>(hObject)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

void FakeBackend::Sleep(DWORD dwMilliseconds) {
    Record("Sleep", "", {dwMilliseconds});
    sleeps_.push_back(dwMilliseconds);
    now_ms_ += dwMilliseconds;
}

DWORD FakeBackend::GetTickCount() {
    return static_cast<DWORD>(now_ms_);
}

int FakeBackend::rand() {
    Record("rand", "", {});
    if (next_scripted_ < scripted_random_.size()) {
        return scripted_random_[next_scripted_++];
    }
    return random_.Next();
}

}  // namespace kivo::test
