// A scriptable stand-in for the platform: in-memory files, virtual time, the
// same generator as the real backend (or scripted values), and a record of
// every call with its arguments, so tests can assert on exactly what the engine
// asked the platform to do.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/crt_random.h"

namespace kivo::test {

struct FakeCall {
    std::string function;            // "CreateFileA", "ReadFile", "Sleep", ...
    std::string name;                // the file name, where there is one
    std::vector<std::uint64_t> args; // the numeric arguments, in order
};

class FakeBackend : public win::Backend {
public:
    FakeBackend();
    ~FakeBackend() override;

    // --- Scripting -------------------------------------------------------
    void AddFile(const std::string& path, std::vector<std::uint8_t> bytes);
    void RemoveFile(const std::string& path);
    // Opens of this path fail with this error.
    void FailOpen(const std::string& path, win::DWORD error);
    // Reads of this path fail with this error.
    void FailRead(const std::string& path, win::DWORD error);
    // Called at each successful open, with the path and how many opens of it
    // came before (0 for the first); a test may change the files here.
    std::function<void(const std::string& path, int earlier_opens)> on_open;
    // Values rand() returns before it goes on with the generator.
    void ScriptRandom(std::vector<int> values);

    // --- Observation -----------------------------------------------------
    const std::vector<FakeCall>& calls() const { return calls_; }
    std::vector<FakeCall> CallsOf(const std::string& function) const;
    const std::vector<win::DWORD>& sleeps() const { return sleeps_; }
    std::uint64_t now_ms() const { return now_ms_; }
    std::size_t open_handles() const { return handles_.size(); }

    // --- Backend ---------------------------------------------------------
    win::HANDLE CreateFileA(win::LPCSTR lpFileName, win::DWORD dwDesiredAccess,
                            win::DWORD dwShareMode, void* lpSecurityAttributes,
                            win::DWORD dwCreationDisposition, win::DWORD dwFlagsAndAttributes,
                            win::HANDLE hTemplateFile) override;
    win::BOOL ReadFile(win::HANDLE hFile, win::LPVOID lpBuffer, win::DWORD nNumberOfBytesToRead,
                       win::LPDWORD lpNumberOfBytesRead, win::OVERLAPPED* lpOverlapped) override;
    win::DWORD GetFileSize(win::HANDLE hFile, win::LPDWORD lpFileSizeHigh) override;
    win::BOOL CloseHandle(win::HANDLE hObject) override;
    void Sleep(win::DWORD dwMilliseconds) override;
    win::DWORD GetTickCount() override;
    int rand() override;

private:
    struct OpenFile {
        std::string path;
        std::size_t position = 0;
        win::DWORD share = 0;
    };

    OpenFile* Find(win::HANDLE handle);
    void Record(std::string function, std::string name, std::vector<std::uint64_t> args);

    std::map<std::string, std::vector<std::uint8_t>> files_;
    std::map<std::string, win::DWORD> open_failures_;
    std::map<std::string, win::DWORD> read_failures_;
    std::map<std::string, int> open_counts_;
    std::map<std::uintptr_t, OpenFile> handles_;
    std::uintptr_t next_handle_ = 0x1000;
    std::vector<FakeCall> calls_;
    std::vector<win::DWORD> sleeps_;
    std::uint64_t now_ms_ = 0;
    std::vector<int> scripted_random_;
    std::size_t next_scripted_ = 0;
    win::CrtRandom random_;
};

}  // namespace kivo::test
