// Where the simulator keeps what it received: each frame's payload as a file
// and one JSON line per frame in frames.jsonl, written through
// files::SafeFolder (core/safe_file.h): the folder made 0700 when missing,
// refused when another user owns it or anyone may write it; a frame written
// under a new name of its own and renamed; frames.jsonl never opened through
// a link.
#pragma once

#include <cstdint>
#include <string>

#include "core/safe_file.h"
#include "tools/printer-sim/printer_session.h"

namespace kivo::sim {

class FrameStore {
public:
    // An empty folder name stores nothing (frames are still counted).
    explicit FrameStore(std::string folder);

    // Opens (or makes) the folder; false with `error` naming the folder and
    // what is wrong with it. Nothing is stored before it succeeded.
    bool Open(std::string* error);

    // Stores a complete frame whose last byte was read at `last_byte_us`
    // (monotonic clock, microseconds); `address`: the printer's address the
    // frame came to over the network ("address" in the record), empty for
    // a line. Returns false (with a message on stderr) when it could not be
    // written.
    bool Store(const ReceivedFrame& frame, const char* link, const std::string& address,
               std::uint64_t last_byte_us);
    // Notes a frame that began but never ended (the link went away).
    bool NoteIncomplete(int kind, std::uint32_t length, std::size_t received, const char* link);

    std::uint64_t frames() const { return sequence_; }

private:
    bool AppendJson(const std::string& line);

    std::string folder_;
    files::SafeFolder place_;
    std::uint64_t sequence_ = 0;
};

}  // namespace kivo::sim
