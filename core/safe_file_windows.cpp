// Windows: folders made as the system makes them; files never opened through
// a link or junction, and only on a disk.
#include "core/safe_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/windows_error_text.h"

namespace kivo::files {
namespace {

// A handle, closed on every path.
class Handle {
public:
    // Takes over the handle. INVALID_HANDLE_VALUE may be passed in and means there is nothing to
    // close.
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { Close(); }
    // Two copies would close the same handle twice, and by the second time the system may have
    // given its value to something else.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    // Called by hand where a failed close must be reported, which the destructor cannot do. The
    // handle is forgotten even if closing failed, so a second call or the destructor does nothing
    // and counts as success.
    bool Close() {
        if (!IsValid()) return true;
        const bool closed = ::CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

// An empty folder gives the bare name, which the system looks up from the current directory.
// "C:\logs" and "a.txt" give "C:\logs\a.txt"; "C:\" gets no second separator.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '\\' || last == '/' ? folder + name : folder + "\\" + name;
}

// Call it straight after the call that failed, since a later system call may overwrite the code.
std::string LastError() { return WindowsErrorText(::GetLastError()); }

// Returns an empty string on success, else the reason. With size 0 nothing is written and that is
// success.
std::string WriteAll(HANDLE handle, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // WriteFile counts in 32 bits, so a larger size must be split. 2.5 GiB goes as 1, 1 and
        // 0.5 GiB when each call takes all it is given.
        const std::size_t chunk = std::min<std::size_t>(size - done, 1U << 30);
        DWORD written = 0;
        if (::WriteFile(handle, data + done, static_cast<DWORD>(chunk), &written, nullptr) == 0) {
            return LastError();
        }
        // Without this, a call that succeeds but takes nothing would repeat for ever.
        if (written == 0) return "the disk took none of the bytes";
        done += written;
    }
    return {};
}

// A new file beside `full`, renamed over it. Empty on success, else why.
std::string ReplaceWhole(const std::string& full, const std::uint8_t* data, std::size_t size) {
    std::string temp;
    HANDLE made = INVALID_HANDLE_VALUE;
    // Only a name already in use leads to another try, up to 100; any other error ends the work at
    // once.
    for (int attempt = 0; attempt < 100 && made == INVALID_HANDLE_VALUE; ++attempt) {
        temp = full + "." + TemporaryNameSuffix() + ".tmp";
        // CREATE_NEW fails on an existing name, so no other file is overwritten, and share mode 0
        // keeps others out while the bytes go in.
        made = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (made == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return LastError();
        }
    }
    Handle file(made);
    if (!file.IsValid()) return LastError();
    std::string why = WriteAll(file.Get(), data, size);
    // The file must be closed before the rename, because it was opened without sharing and could
    // not be moved while open. A failed close counts as a failed write, and `full` then keeps its
    // old contents.
    if (why.empty() && !file.Close()) why = LastError();
    if (why.empty() &&
        ::MoveFileExA(temp.c_str(), full.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        why = LastError();
    }
    // The reason is already stored as text, so the cleanup cannot change it. After a failed write
    // the handle is still open and would block the delete; after a failed rename this close does
    // nothing.
    if (!why.empty()) {
        file.Close();
        ::DeleteFileA(temp.c_str());
    }
    return why;
}

}  // namespace

// Its existence is what makes a folder open. It holds the path and no handle, so each write looks
// the folder up again by name.
struct SafeFolder::State {
    std::string path;
};

// These are defaulted below State's definition because deleting a State needs its full type.
SafeFolder::SafeFolder() = default;
SafeFolder::~SafeFolder() = default;
SafeFolder::SafeFolder(SafeFolder&&) noexcept = default;
SafeFolder& SafeFolder::operator=(SafeFolder&&) noexcept = default;

bool SafeFolder::Open(const std::string& path, unsigned /*create_mode*/, const std::string& purpose,
                      std::string* error) {
    // Dropped first, so that a failed Open leaves the object closed and not still on its earlier
    // folder.
    state_.reset();
    std::error_code ec;
    // An empty path skips the checks and still counts as open; Join then yields bare names. The
    // error_code overloads report failure without throwing.
    if (!path.empty() && !std::filesystem::is_directory(path, ec)) {
        std::filesystem::create_directories(path, ec);
        if (ec) {
            SetError(error, "cannot create the folder " + path + ": " + ec.message());
            return false;
        }
        if (!std::filesystem::is_directory(path, ec)) {
            SetError(error, path + " is not a folder: not writing " + purpose + " there");
            return false;
        }
    }
    state_ = std::make_unique<State>();
    state_->path = path;
    return true;
}

bool SafeFolder::IsOpen() const { return state_ != nullptr; }

const std::string& SafeFolder::path() const {
    // Gives the returned reference something that outlives the call when no folder is open.
    static const std::string none;
    return state_ ? state_->path : none;
}

bool SafeFolder::Append(const std::string& name, std::string_view bytes, unsigned /*file_mode*/,
                        std::string* error) const {
    // Built before the open check so that the message can name the file; with no folder open it is
    // the name alone.
    const std::string shown = Join(path(), name);
    if (!state_) {
        SetError(error, "cannot write " + shown + ": its folder is not open");
        return false;
    }
    // FILE_APPEND_DATA alone: every write goes to the end of the file as it
    // is then, as O_APPEND does, however many programs keep the log. A link
    // or junction is opened as itself, and then refused.
    Handle file(::CreateFileA(shown.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.IsValid()) {
        SetError(error, "cannot open " + shown + ": " + LastError());
        return false;
    }
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) {
        SetError(error, shown + " is a device, not a file on a disk: not writing there");
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file.Get(), &info) != 0) {
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            SetError(error, shown + " is a symbolic link or junction, not a file: not following it");
            return false;
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            SetError(error, shown + " is a folder, not a file: not writing there");
            return false;
        }
    }
    // One call for all the bytes, not WriteAll, so that another program's append cannot land
    // between two pieces of a line. A short write is therefore reported and not continued, and the
    // part already taken stays in the file.
    DWORD written = 0;
    if (::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == 0) {
        SetError(error, "cannot write to " + shown + ": " + LastError());
        return false;
    }
    if (written != bytes.size()) {
        SetError(error, "cannot write to " + shown + ": the disk took only part of the line");
        return false;
    }
    if (!file.Close()) {
        SetError(error, "cannot close " + shown + ": " + LastError());
        return false;
    }
    return true;
}

bool SafeFolder::WriteWhole(const std::string& name, std::string_view bytes, unsigned /*file_mode*/,
                            std::string* error) const {
    const std::string shown = Join(path(), name);
    if (!state_) {
        SetError(error, "cannot write " + shown + ": its folder is not open");
        return false;
    }
    // The new contents are complete in a temporary file before `name` changes, so a failed write
    // leaves the earlier file as it was.
    const std::string why = ReplaceWhole(shown, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!why.empty()) {
        SetError(error, "cannot write " + shown + ": " + why);
        return false;
    }
    return true;
}

std::string WriteOutputFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    // A device (NUL, COM1, a console) or a pipe is written in place; a file
    // on a disk is replaced whole.
    {
        // OPEN_EXISTING neither creates nor empties the file, so this only finds out what the path
        // is. A failed open is no error here: ReplaceWhole then makes the file or reports why it
        // cannot. The block closes the handle before that, since it does not share deletion and
        // would stop the rename over the same file.
        Handle existing(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (existing.IsValid() && ::GetFileType(existing.Get()) != FILE_TYPE_DISK) {
            std::string why = WriteAll(existing.Get(), data, size);
            if (why.empty() && !existing.Close()) why = LastError();
            return why;
        }
    }
    return ReplaceWhole(path, data, size);
}

}  // namespace kivo::files
