// What an upload must end in, from its plan alone: kivo-cli's exit status,
// what the simulated printer stores, and how long the run may take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/soak/upload_plan.h"

namespace kivo::soak {

// kivo-cli's exit status for the plan's fault: 0 none (and a small accept
// delay), 3 no printer of the family answered (silent, wrong answer, a
// connection taken only after the probe gave up), 4 the frame could not be
// transmitted (refused, cut, stalled).
int ExpectedStatus(const UploadPlan& plan);

// Whether printer-sim keeps a complete frame: every success, and a refused
// serial frame, which arrived whole before the printer said no.
bool ExpectsStoredFrame(const UploadPlan& plan);

// The payload the printer must receive: the kind's window of the image
// (the first 2 MiB of the file, zeros behind a shorter file) for the
// firmware kinds and kind 7, the whole file for the fonts 6 and 8.
std::vector<std::uint8_t> ExpectedPayload(const UploadPlan& plan,
                                          const std::vector<std::uint8_t>& file);

// A generous bound of the run's wall time in ms: the probe's and the
// handshake's time-outs, the transfer at a slow rate, the settle pause of a
// success, and what the fault adds (retries of a refused write, the wait for
// a stalled line), with room for a loaded machine.
std::uint64_t RunBoundMs(const UploadPlan& plan);

// printer-sim's options for the plan's fault.
std::vector<std::string> FaultOptions(const UploadPlan& plan);

}  // namespace kivo::soak
