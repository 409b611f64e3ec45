// One port's upload in a process of its own, on Windows: kivo-cli.exe runs
// itself (its own module's path) with that one port and --json, so that
// ports never share a handle or the platform's state. It has no console, so
// that the operator's Ctrl+C reaches only the process that started it. Its standard output
// (the JSON lines) and standard error come back through pipes, each read by
// a thread of its own (anonymous pipes cannot be waited on together); the
// process is waited for by Wait(), or, if it is still running when this
// object goes, ended and waited for then.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo::cli {

// What the children's reader threads tell the loop that waits for them:
// that some output arrived, or a pipe ended.
struct ChildNews {
    std::mutex mutex;
    std::condition_variable arrived;
    bool fresh = false;  // guarded by mutex
};

class UploadChild {
public:
    // Starts `args` (argv[1] onwards) with this program, its standard input
    // the NUL device. On failure Started() is false and `error` says why.
    UploadChild(const std::vector<std::string>& args, ChildNews& news, std::string& error);
    ~UploadChild();
    UploadChild(const UploadChild&) = delete;
    UploadChild& operator=(const UploadChild&) = delete;

    bool Started() const { return process_ != nullptr; }

    // Moves what the child wrote since the last call onto `out` and `err`.
    // Returns false once both pipes have ended and all was taken.
    bool Take(std::string& out, std::string& err);

    // Ends the process now (a second Ctrl+C), with Ctrl+C's exit code.
    void Stop();

    // Waits for the process to end; its exit code.
    int Wait();

private:
    struct Pipe {
        void* read_end = nullptr;
        std::string text;    // guarded by the news' mutex
        bool ended = false;  // guarded by the news' mutex
        std::thread reader;
    };
    void Read(Pipe& pipe);

    ChildNews& news_;
    void* process_ = nullptr;
    bool waited_ = false;
    int exit_code_ = 0;
    Pipe out_;
    Pipe err_;
};

// Quotes one argument for a Windows command line so that the C run-time's
// parser gives it back unchanged (spaces, quotes, trailing backslashes).
std::string QuoteArgument(const std::string& arg);

}  // namespace kivo::cli
