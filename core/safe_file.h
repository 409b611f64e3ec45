// Files written so that no other user can steer where the bytes go: the
// download log, printer-sim's frames and kivo-cli's frame file. One
// implementation per system (safe_file_posix.cpp, safe_file_windows.cpp);
// it depends on nothing of ours but the descriptor holder, so that
// printer-sim can use it without the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kivo::files {

// A folder held open for the files written in it.
//
// Linux: the folder is reached one name at a time from '/' through
// descriptors, and each folder on the way must belong to the effective user
// or to root and may be written by no one else unless its sticky bit is set
// (a group may write it: a log shared by the operators of a group); a
// symbolic link on the way is followed only when it belongs to the
// effective user or to root. Folders missing on the way are made with the
// mode given (the umask may take bits away, never add any) and checked like
// the rest, so that one put there meanwhile by someone else is refused.
// Files in the folder are opened through its descriptor, never through a
// link, and must be regular files.
//
// Windows: the folders are made as the system makes them (their rights are
// the system's); the files are not opened through a link or junction and
// must be files on a disk.
class SafeFolder {
public:
    SafeFolder();
    ~SafeFolder();
    SafeFolder(SafeFolder&&) noexcept;
    SafeFolder& operator=(SafeFolder&&) noexcept;
    SafeFolder(const SafeFolder&) = delete;
    SafeFolder& operator=(const SafeFolder&) = delete;

    // Opens the folder at `path` (made with `create_mode` where missing).
    // `purpose` says what is written there ("the download log"), for the
    // messages. False with `error` naming the folder and what is wrong, e.g.
    // "the folder /var/tmp/kivo belongs to user nobody, not to root: not
    // writing the download log there".
    bool Open(const std::string& path, unsigned create_mode, const std::string& purpose, std::string* error);

    bool IsOpen() const;
    // The folder's path as given to Open.
    const std::string& path() const;

    // Appends `bytes` in one write (O_APPEND; FILE_APPEND_DATA) to the
    // regular file `name` in the folder, made with `file_mode` if missing.
    // A link, FIFO, device or folder at that name is refused, as is a file
    // with other names (hard links) or, in a folder others may write, a file
    // of another user.
    bool Append(const std::string& name, std::string_view bytes, unsigned file_mode, std::string* error) const;

    // Writes the file `name` whole: the bytes go to a new file with a name
    // of its own (made exclusively, never an existing one), which is then
    // renamed to `name`, so a reader sees the file complete or not at all.
    // Whatever stood at `name` (a link too) is replaced, never followed.
    // Nothing is left behind when it fails.
    bool WriteWhole(const std::string& name, std::string_view bytes, unsigned file_mode, std::string* error) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes `size` bytes to the path a user named for output (kivo-cli frame
// -o): a character device, FIFO or terminal is written in place (-o
// /dev/null discards, NUL on Windows); a symbolic link is followed and what
// it points to is written; a regular file is replaced whole in its folder,
// keeping its mode and, where the user may, its owner and group; a new file
// gets 0666 less the umask. Returns an empty string on success, else what
// went wrong (the path is named by the caller). No temporary file is left
// behind.
std::string WriteOutputFile(const std::string& path, const std::uint8_t* data, std::size_t size);

// Eight random hex digits for a temporary file's name beside the one it
// becomes, so that its name cannot be guessed ahead (both systems).
std::string TemporaryNameSuffix();

}  // namespace kivo::files
