// The download log: one line per successful upload, appended to a plain text
// file that the tool never reads back.
//
//   <file path>[ <kind>/5] <year>-<month>-<day> <hour>:<minute>:<second> CR LF
//
// The marker is written for the firmware kinds 1 to 5 only; numbers have no
// leading zeros; the time stamp is followed by a space before CR LF.
#pragma once

#include <string>

#include "engine/upload_types.h"
#include "platform/win_types.h"

namespace kivo {

// The line for one upload, CR LF included. Control characters of the path
// (possible in Linux file names, never in Windows ones) are written as \xNN so
// that each upload stays exactly one line.
std::string FormatDownloadLogLine(const std::string& file_path, DownloadKind kind,
                                  const win::SYSTEMTIME& time);

// Appends the line of an upload that just ended, with the local time now, to
// the log at log_path, through files::SafeFolder (core/safe_file.h): its
// folder made 0750 if missing, refused when another user owns it or anyone
// may write it; the log opened without following a link, a regular file
// required (a FIFO or device there is refused, never waited on). An empty
// log_path (no place known for it) is refused with the remedy. The line goes
// out in one write, so lines of two processes never interleave. Returns whether
// the line was written; if not, `error` says why. `written_line`, if given,
// receives the line as written (CR LF included).
bool AppendDownloadLog(const std::string& log_path, const std::string& file_path,
                       DownloadKind kind, std::string* error = nullptr,
                       std::string* written_line = nullptr);

}  // namespace kivo
