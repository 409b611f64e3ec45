// Linux: folders reached through descriptors, one checked name at a time;
// files opened with openat in them, never through a link.
#include "core/safe_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace kivo::files {

using win::posix::UniqueFd;

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path

// A user the database does not know, or whose entry does not fit the buffer, is shown by number,
// so a message can still name an owner.
std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

// Keeps the set-id and sticky bits as the first digit: a folder open to all with the sticky bit
// gives "1777", a plain one "0755".
std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What a file is, in words: "a FIFO", "a character device", ...
std::string KindText(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

bool Trusted(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// Mode 0777 counts, 1777 does not: the sticky bit keeps users from renaming or removing each
// other's files. The group's write bit is not looked at, so 0775 passes.
bool OthersMayWrite(const struct stat& st) {
    return (st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0;
}

// "/" and "var" give "/var", not "//var". An empty folder gives the bare name, which is what
// messages show when no folder is open.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// "/var//./log/" gives "var" and "log". ".." is kept, because where it leads depends on the links
// before it; OpenCheckedFolder works that out as it walks.
std::vector<std::string> Names(const std::string& path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

// Whether the folder open at `fd` (reached as `shown`) may hold what is
// written for `purpose`.
bool CheckFolder(int fd, const std::string& shown, const std::string& purpose, std::string* error) {
    struct stat st{};
    // The descriptor is asked, not the path, so the folder judged here is the very one the caller
    // goes on to use.
    if (::fstat(fd, &st) != 0) {
        SetError(error, "cannot look at the folder " + shown + ": " + std::strerror(errno));
        return false;
    }
    // The owner matters even when the mode looks tight, since an owner can change the mode at any
    // time.
    if (!Trusted(st.st_uid)) {
        SetError(error, "the folder " + shown + " belongs to user " + UserName(st.st_uid) + ", not to " +
                            UserName(::geteuid()) + ": not writing " + purpose + " there");
        return false;
    }
    if (OthersMayWrite(st)) {
        SetError(error, "any user may write in the folder " + shown + " (mode " + ModeText(st.st_mode) +
                            ", no sticky bit): not writing " + purpose + " there");
        return false;
    }
    return true;
}

// O_PATH needs no read permission on the folder, and such a descriptor is enough for fstat and for
// the calls that start from a folder.
UniqueFd OpenRoot() { return UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

// Reaches the folder at `path` from '/', making what is missing.
UniqueFd OpenCheckedFolder(const std::string& path, unsigned create_mode, const std::string& purpose,
                           std::string* error) {
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        std::vector<char> cwd(4096);
        if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
            SetError(error, "cannot tell the current folder to find " + path + ": " + std::strerror(errno));
            return {};
        }
        // A relative path is walked from '/' too, so the folders above the current one are checked
        // like those named in the path.
        absolute = Join(cwd.data(), path);
    }
    const auto first = Names(absolute);
    // The names still to walk, next one first. Link targets are put in at the front: with "d" left
    // to do, a link to "b/c" makes it b, c, d.
    std::deque<std::string> todo(first.begin(), first.end());
    UniqueFd dir = OpenRoot();
    // The path of the folder that `dir` holds, for messages and for "..". The two must change
    // together.
    std::string shown = "/";
    if (!dir.IsValid() || !CheckFolder(dir.Get(), shown, purpose, error)) {
        if (!dir.IsValid()) SetError(error, std::string("cannot open the folder /: ") + std::strerror(errno));
        return {};
    }
    int links = 0;
    int made = 0;
    // At the start of each pass `dir` is an open folder that has passed CheckFolder. A pass takes
    // one name and either steps into it, makes it and looks again, or swaps a link for its
    // target's names.
    while (!todo.empty()) {
        const std::string name = todo.front();
        todo.pop_front();
        std::string next = Join(shown, name);
        if (name == "..") {
            const std::size_t slash = shown.find_last_of('/');
            // Cutting off the last name is right because `shown` never contains a link: "/var/log"
            // becomes "/var", and "/var" becomes "/". This only sets the text; the step itself
            // opens ".." below and checks the parent.
            next = slash == 0 || slash == std::string::npos ? "/" : shown.substr(0, slash);
        }
        struct stat st{};
        if (::fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // A create_mode of 0 means that nothing is made, so a missing folder is then an error
            // like the others.
            if (errno != ENOENT || create_mode == 0) {
                SetError(error, "cannot reach the folder " + next + ": " + std::strerror(errno));
                return {};
            }
            // EEXIST means that someone made the name since the look above. It is not an error
            // here, as the next pass examines whatever stands there.
            if (::mkdirat(dir.Get(), name.c_str(), create_mode) != 0 && errno != EEXIST) {
                SetError(error, "cannot make the folder " + next + ": " + std::strerror(errno));
                return {};
            }
            // Counted over the whole walk, not for each name, so that a folder removed again and
            // again cannot keep the loop running.
            if (++made > 100) {
                SetError(error, "the folder " + next + " keeps disappearing: not writing " + purpose + " there");
                return {};
            }
            todo.push_front(name);  // looked at again, like any folder found there
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            // Whoever owns a link decides where it leads, and in a sticky folder such as /tmp any
            // user can put one.
            if (!Trusted(st.st_uid)) {
                SetError(error, next + " is a symbolic link that belongs to user " + UserName(st.st_uid) +
                                    ": not following it to write " + purpose);
                return {};
            }
            // Links that point at each other end here: 40 are followed, the 41st is refused.
            if (++links > kMaxLinks) {
                SetError(error, "cannot reach the folder " + next + ": " + std::strerror(ELOOP));
                return {};
            }
            std::vector<char> target(4096);
            const ssize_t length = ::readlinkat(dir.Get(), name.c_str(), target.data(), target.size());
            // readlinkat cuts a long target without saying so, so a completely filled buffer is
            // taken as too long. Length 0 is refused as well, which keeps to.front() below valid.
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
                SetError(error, "cannot read the link " + next + ": " + std::strerror(length < 0 ? errno : ENAMETOOLONG));
                return {};
            }
            const std::string to(target.data(), static_cast<std::size_t>(length));
            const auto names = Names(to);
            todo.insert(todo.begin(), names.begin(), names.end());
            // An absolute target starts again from '/'. A relative one goes on from `dir`, which
            // is still the folder that holds the link.
            if (to.front() == '/') {
                dir = OpenRoot();
                shown = "/";
                if (!dir.IsValid() || !CheckFolder(dir.Get(), shown, purpose, error)) return {};
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (todo.empty()) {
                SetError(error, next + " is " + KindText(st.st_mode) + ", not a folder: not writing " + purpose +
                                    " there");
            } else {
                SetError(error, "cannot reach the folder " + absolute + ": " + next + " is " +
                                    KindText(st.st_mode) + ", not a folder");
            }
            return {};
        }
        // The name may have been swapped since it was looked at. With O_PATH, O_NOFOLLOW alone
        // would open a link itself; O_DIRECTORY beside it makes that fail.
        UniqueFd opened(::openat(dir.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!opened.IsValid()) {
            SetError(error, "cannot open the folder " + next + ": " + std::strerror(errno));
            return {};
        }
        // Checked before it becomes `dir`, so nothing is looked up or made in a folder that was
        // refused.
        if (!CheckFolder(opened.Get(), next, purpose, error)) return {};
        dir = std::move(opened);
        shown = next;
    }
    return dir;
}

// A write may take only part of the bytes, so it goes on from `done` until all are out. The error
// number is handed back in `failure`, since later calls may change errno. Size 0 succeeds without
// a write.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, int* failure) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            *failure = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// What the new file takes over from the one it replaces.
struct Keep {
    // When false, the new file stays with the user who made it and has the mode it was made with,
    // less the umask.
    bool any = false;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// Writes a new file beside `name` in the folder `dir` (shown as `shown`)
// and renames it to `name`. Empty on success, else the reason.
std::string ReplaceWhole(int dir, const std::string& shown, const std::string& name, const std::uint8_t* data,
                         std::size_t size, unsigned file_mode, const Keep& keep) {
    std::string temp;
    UniqueFd fd;
    // Only a name already in use (EEXIST) is worth another try with a new suffix; other errors end
    // it at once.
    for (int attempt = 0; attempt < 100 && !fd.IsValid(); ++attempt) {
        // For "frame.png" this is like ".frame.png.0000002a.tmp". It stands in the same folder
        // because a rename cannot cross file systems.
        temp = "." + name + "." + TemporaryNameSuffix() + ".tmp";
        // O_EXCL makes the open fail if anything has this name, even a dangling link, so the bytes
        // never go into a file that was there before.
        fd.Reset(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                          static_cast<mode_t>(file_mode)));
        if (!fd.IsValid() && errno != EEXIST) {
            return "cannot make a new file in " + shown + ": " + std::strerror(errno);
        }
    }
    if (!fd.IsValid()) {
        return "cannot make a new file in " + shown + ": " + std::strerror(EEXIST);
    }
    std::string why;
    int failure = 0;
    if (keep.any) {
        // Root gives the file back to its owner; a user keeps at least the
        // group where it is one of theirs. Then the mode, which a change of
        // owner may have cut down (and never a set-id bit).
        if (::fchown(fd.Get(), keep.owner, keep.group) != 0) {
            (void)!::fchown(fd.Get(), static_cast<uid_t>(-1), keep.group);
        }
        // fchmod does not heed the umask: a kept 0664 stays 0664 under umask 022, where the mode
        // given to openat would have lost the group's write bit.
        if (::fchmod(fd.Get(), keep.mode & 0777) != 0) why = std::strerror(errno);
    }
    // From here on `why` steers the rest: the first step that fails fills it, the later steps are
    // skipped, and the cleanup at the end runs.
    if (why.empty() && !WriteAll(fd.Get(), data, size, &failure)) why = std::strerror(failure);
    // Closed before the rename, because some file systems, NFS among them, report a failed write
    // only at close. The old file is still in place then.
    if (why.empty() && fd.Reset() != 0) why = std::strerror(errno);
    // The rename swaps the name in one step, so a reader finds either the old file or the full new
    // one. It fails if `name` is a folder, and the temporary file is then removed.
    if (why.empty() && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) why = std::strerror(errno);
    if (!why.empty()) {
        fd.Reset();
        ::unlinkat(dir, temp.c_str(), 0);
    }
    return why;
}

}  // namespace

// Exists only while a folder is open. IsOpen tests just the pointer, so a State must not be stored
// before it has a valid descriptor.
struct SafeFolder::State {
    std::string path;
    UniqueFd fd;
    bool others_may_write = false;  // sticky, but others may make files in it
};

// These are defined here and not in the header because unique_ptr needs the complete State to
// delete it. A SafeFolder that was moved from counts as not open.
SafeFolder::SafeFolder() = default;
SafeFolder::~SafeFolder() = default;
SafeFolder::SafeFolder(SafeFolder&&) noexcept = default;
SafeFolder& SafeFolder::operator=(SafeFolder&&) noexcept = default;

bool SafeFolder::Open(const std::string& path, unsigned create_mode, const std::string& purpose,
                      std::string* error) {
    // The earlier folder is let go first, so after a failed Open the object is closed and does not
    // go on writing to the old place.
    state_.reset();
    UniqueFd fd = OpenCheckedFolder(path, create_mode, purpose, error);
    if (!fd.IsValid()) return false;
    struct stat st{};
    if (::fstat(fd.Get(), &st) != 0) {
        SetError(error, "cannot look at the folder " + path + ": " + std::strerror(errno));
        return false;
    }
    state_ = std::make_unique<State>();
    state_->path = path;
    state_->fd = std::move(fd);
    // The sticky bit need not be tested again, since CheckFolder has refused such folders without
    // it. Mode 1777 sets this, 0775 does not.
    state_->others_may_write = (st.st_mode & S_IWOTH) != 0;
    return true;
}

bool SafeFolder::IsOpen() const { return state_ != nullptr; }

const std::string& SafeFolder::path() const {
    // Gives the returned reference something to point to when no folder is open. When one is, the
    // reference lasts only until the next Open, a move or the destructor.
    static const std::string none;
    return state_ ? state_->path : none;
}

bool SafeFolder::Append(const std::string& name, std::string_view bytes, unsigned file_mode,
                        std::string* error) const {
    const std::string shown = Join(path(), name);
    if (!state_) {
        SetError(error, "cannot write " + shown + ": its folder is not open");
        return false;
    }
    const int dir = state_->fd.Get();
    // What stands there is looked at before it is opened, so that no device
    // is opened at all; the descriptor's own kind below is what counts.
    struct stat before{};
    // A failed look is passed over: a missing file is made below, and other errors come up again
    // at the open.
    if (::fstatat(dir, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(before.st_mode)) {
        SetError(error, shown + " is " + KindText(before.st_mode) + ", not a regular file: not " +
                            (S_ISLNK(before.st_mode) ? "following it" : "writing there"));
        return false;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO put there since the look above; without a
    // reader it fails with ENXIO. O_NOFOLLOW makes a link fail with ELOOP.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueFd fd;
    // Opening and making are separate steps, so that making can use O_EXCL. If the file appears
    // between the two, the next round opens it; any other outcome leaves the loop.
    for (int attempt = 0; attempt < 3 && !fd.IsValid(); ++attempt) {
        fd.Reset(::openat(dir, name.c_str(), kFlags));
        if (!fd.IsValid() && errno == ENOENT) {
            fd.Reset(::openat(dir, name.c_str(), kFlags | O_CREAT | O_EXCL, static_cast<mode_t>(file_mode)));
            if (!fd.IsValid() && errno == EEXIST) continue;  // made meanwhile: opened as it is
        }
        break;
    }
    if (!fd.IsValid()) {
        // Saved first, as the fstatat below may overwrite errno.
        const int failure = errno;
        struct stat st{};
        // Errors that a link, FIFO, socket or folder can give at the open. A second look finds the
        // kind for the message; if a regular file stands there now, or nothing, the system's text
        // is used.
        if ((failure == ELOOP || failure == ENXIO || failure == EISDIR || failure == EWOULDBLOCK) &&
            ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
            SetError(error, shown + " is " + KindText(st.st_mode) + ", not a regular file: not " +
                                (S_ISLNK(st.st_mode) ? "following it" : "writing there"));
        } else {
            SetError(error, "cannot open " + shown + ": " + std::strerror(failure));
        }
        return false;
    }
    struct stat st{};
    if (::fstat(fd.Get(), &st) != 0) {
        SetError(error, "cannot look at " + shown + ": " + std::strerror(errno));
        return false;
    }
    // Needed despite the earlier look: a FIFO that has a reader opens without error and is caught
    // only here.
    if (!S_ISREG(st.st_mode)) {
        SetError(error, shown + " is " + KindText(st.st_mode) + ", not a regular file: not writing there");
        return false;
    }
    // A second name may be a hard link to some other file, which the append would change. A count
    // of 0, for a file removed since it was opened, is refused too.
    if (st.st_nlink != 1) {
        SetError(error, shown + " has " + std::to_string(st.st_nlink) +
                            " names (hard links): not writing there, as it may be another file");
        return false;
    }
    // In a folder such as /tmp another user can make the file first and so own what is written to
    // it. Where only owner and group may write, a log begun by another member is accepted.
    if (state_->others_may_write && !Trusted(st.st_uid)) {
        SetError(error, shown + " belongs to user " + UserName(st.st_uid) +
                            " in a folder any user may write: not writing there");
        return false;
    }
    // O_NONBLOCK was wanted only for the open. The flags are read back and just that bit is
    // cleared, so O_APPEND stays in force.
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        SetError(error, "cannot write to " + shown + ": " + std::strerror(errno));
        return false;
    }
    ssize_t written;
    do {
        // With O_APPEND each write goes to the end as it is then, so other programs' lines are not
        // overwritten. Only a write interrupted before it took anything is repeated.
        written = ::write(fd.Get(), bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    // The rest of a short write is not sent after it, since another program's line may already
    // stand in between. What was taken stays in the file, and the caller gets false.
    if (written != static_cast<ssize_t>(bytes.size())) {
        SetError(error, "cannot write to " + shown + ": " +
                            (written < 0 ? std::strerror(errno) : "the disk took only part of the line"));
        return false;
    }
    if (fd.Reset() != 0) {
        SetError(error, "cannot close " + shown + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool SafeFolder::WriteWhole(const std::string& name, std::string_view bytes, unsigned file_mode,
                            std::string* error) const {
    const std::string shown = Join(path(), name);
    if (!state_) {
        SetError(error, "cannot write " + shown + ": its folder is not open");
        return false;
    }
    // Append's checks on the file have no place here, because nothing at `name` is opened. The
    // empty Keep means that the old file's mode and owner are not carried over, unlike in
    // WriteOutputFile.
    const std::string why = ReplaceWhole(state_->fd.Get(), path(), name,
                                         reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                         file_mode, Keep{});
    if (!why.empty()) {
        SetError(error, "cannot write " + shown + ": " + why);
        return false;
    }
    return true;
}

namespace {

// Blocks the signals that end a program from the keyboard or a supervisor
// while a temporary file exists, so that it is renamed or removed before
// they act; a file grown past the process's size limit fails its write
// (EFBIG) instead of ending the program with the file left there.
class HeldSignals {
public:
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        // Blocked signals are not lost: one that arrives meanwhile stays pending until the
        // destructor puts the old mask back.
        for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, number);
        ::pthread_sigmask(SIG_BLOCK, &held, &before_);
        struct sigaction ignore{};
        // Ignored, not blocked: a blocked SIGXFSZ would stay pending and end the program as soon
        // as it was let through.
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &size_limit_);
    }
    ~HeldSignals() {
        ::sigaction(SIGXFSZ, &size_limit_, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    // A copy would put the saved mask and action back a second time, perhaps over newer ones.
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t before_{};
    struct sigaction size_limit_{};
};

}  // namespace

// Follows links to the final name, then chooses by what stands there: a missing or regular file
// goes through ReplaceWhole, a character device or FIFO is opened and written directly, the rest
// is refused. Unlike SafeFolder::Open, it does not ask who owns the folders and links on the way.
std::string WriteOutputFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    // The links are followed here, one at a time, to the name that is then
    // written in its own folder.
    std::string target = path;
    for (int links = 0;; ++links) {
        struct stat st{};
        // A name that does not exist ends the loop too, so a link to a missing file leads to that
        // file being made.
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (links == kMaxLinks) return std::strerror(ELOOP);
        std::vector<char> text(4096);
        const ssize_t length = ::readlink(target.c_str(), text.data(), text.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
            return std::strerror(length < 0 ? errno : ENAMETOOLONG);
        }
        const std::string to(text.data(), static_cast<std::size_t>(length));
        const std::size_t slash = target.find_last_of('/');
        // A relative target counts from the link's own folder: "out/latest" pointing to "f1.png"
        // gives "out/f1.png". An absolute target, or a link named without a folder, is replaced
        // entirely.
        target = to.front() == '/' || slash == std::string::npos ? to : target.substr(0, slash + 1) + to;
    }
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    const std::size_t slash = target.find_last_of('/');
    // "a/b.png" splits into "a" and "b.png", "/b.png" into "/" and "b.png", and "b.png" alone gets
    // the folder ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // The name is empty when the path is just "/", whose slash is not stripped above.
    if (name.empty() || name == "." || name == "..") return "is a folder";
    // The look, the temporary file and the rename all go through this descriptor, so they meet in
    // one folder even if its path changes meanwhile.
    UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.IsValid()) return std::strerror(errno);

    struct stat st{};
    if (::fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return std::strerror(errno);
        // Must outlive the call below: the signals are let through only after ReplaceWhole has
        // renamed or removed its temporary file.
        HeldSignals held;
        return ReplaceWhole(dir.Get(), folder, name, data, size, 0666, Keep{});
    }
    if (S_ISREG(st.st_mode)) {
        HeldSignals held;
        // Made with 0600, so other users cannot open the file before fchmod gives it the old one's
        // mode.
        return ReplaceWhole(dir.Get(), folder, name, data, size, 0600,
                            Keep{true, st.st_mode, st.st_uid, st.st_gid});
    }
    if (S_ISDIR(st.st_mode)) return "is a folder";
    // The loop above stopped at a name that was no link, so this one was put there since.
    if (S_ISLNK(st.st_mode)) return "became a symbolic link while it was being written";
    if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        return "is " + KindText(st.st_mode) + ": a frame is written only to a file, a character device, "
               "a FIFO or a terminal";
    }
    // A device, FIFO or terminal: written in place, never made nor replaced
    // (a FIFO's writer waits here for its reader, as a shell's would).
    UniqueFd fd(::openat(dir.Get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsValid()) return std::strerror(errno);
    struct stat opened{};
    if (::fstat(fd.Get(), &opened) != 0) return std::strerror(errno);
    // Looked at again on the descriptor, because the name may have come to stand for something
    // else between the look and the open.
    if (!S_ISCHR(opened.st_mode) && !S_ISFIFO(opened.st_mode)) {
        return "became " + KindText(opened.st_mode) + " while it was being written";
    }
    int failure = 0;
    if (!WriteAll(fd.Get(), data, size, &failure)) return std::strerror(failure);
    // A close that fails may be the first word of bytes that did not arrive, so it counts as a
    // failed write.
    if (fd.Reset() != 0) return std::strerror(errno);
    return {};
}

}  // namespace kivo::files
