// One lane of the soak: its own folder, settings file, loopback addresses,
// pseudo-terminal paths and simulators, running its share of the uploads one
// after another and checking each.
//
// A printer without a fault serves the lane for its whole life (TCP on the
// lane's first address, a serial line at COM1); an upload with a fault gets a
// simulator of its own with that fault (the lane's second address, COM2),
// stopped again after the upload.
#pragma once

#include <string>
#include <vector>

#include "tests/soak/lane_report.h"
#include "tests/soak/upload_plan.h"

namespace kivo::soak {

struct LaneSetup {
    int index = 0;                // 0-based
    std::string folder;           // the lane's own folder (made here)
    std::string cli;              // kivo-cli
    std::string sim;              // printer-sim
    std::string service_section;  // the [service] lines of the settings
    int address_block = 0;        // the first block of loopback addresses to try
};

// Runs the plans in order and reports every upload, mismatch and leak.
// Returns 0, or 1 when the lane could not be set up.
int RunLane(const LaneSetup& setup, const std::vector<UploadPlan>& plans, LaneReport& report);

}  // namespace kivo::soak
