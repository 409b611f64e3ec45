// What an upload to several ports at once does the same on every system:
// the ports looked at before anything is sent, each child's arguments, its
// output taken line by line, its end, and the summary. How the children are
// started and waited for is the system's (upload_to_many.cpp,
// upload_to_many_windows.cpp).
#pragma once

#include <string>
#include <vector>

#include "settings/settings.h"
#include "tools/kivo-cli/many_display.h"
#include "tools/kivo-cli/port_upload_state.h"
#include "tools/kivo-cli/upload_options.h"

namespace kivo::cli {

// Checks the file and every port before any upload begins: a bad one, or
// one given twice, stops the run with nothing sent anywhere. Returns 0 and
// fills `file` (absolute) and `ports`, or the exit status after saying why.
int PlanManyPorts(const UploadOptions& o, const Settings& settings, std::string& file,
                  std::vector<PortUploadState>& ports);

// The arguments of one port's child: everything as given, with that port.
std::vector<std::string> ChildArguments(const UploadOptions& o, const std::string& port,
                                        const std::string& file);

// What a child has written so far, kept until it has ended.
struct ChildOutput {
    std::string out;  // standard output not yet taken as lines
    std::string err;  // the end of its standard error
};

// Takes the whole lines of a child's standard output into its port's state
// (and passes its JSON objects on in a --json run); keeps the end of its
// standard error.
void TakeChildOutput(const UploadOptions& o, PortUploadState& port, ChildOutput& output,
                     ManyDisplay& display);

// The child has ended with this status: what it left unfinished is taken,
// and its last line on standard error becomes the port's message.
void EndChild(const UploadOptions& o, PortUploadState& port, ChildOutput& output, int wait_status,
              ManyDisplay& display);

// The summary of the run (and its JSON object); returns the exit status: 0
// when every upload succeeded, else that of the first failure in the order
// given, or `stopped_status` when the run was stopped.
int FinishManyPorts(const UploadOptions& o, const std::vector<PortUploadState>& ports,
                    ManyDisplay& display, int stopped_status);

}  // namespace kivo::cli
