// What one upload of the soak does: the link, the download kind, the file,
// and the fault the simulated printer shows. All of it is drawn from the
// soak's seed before the first upload starts, so that a seed names the same
// uploads on every run whatever the timing of the lanes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::soak {

enum class SoakLink { Network, Serial };

enum class Fault { None, Silent, BadAnswer, Nak, AcceptDelay, Cut, Stall };

inline constexpr Fault kAllFaults[] = {Fault::None, Fault::Silent,      Fault::BadAnswer, Fault::Nak,
                                       Fault::AcceptDelay, Fault::Cut, Fault::Stall};

struct UploadPlan {
    int number = 0;  // 1..N over the whole soak
    int lane = 0;    // 0..L-1
    SoakLink link = SoakLink::Network;
    int kind = 1;
    Fault fault = Fault::None;
    std::uint64_t fault_value = 0;  // the accept delay in ms, or the byte count of the cut
    std::size_t file_size = 0;
    std::string extension;  // the file name's ending: .BIN, .bin, .HEX, .hex or .fnt
    int baud = 0;           // serial only
    std::uint64_t content_seed = 0;
};

// The name printer-sim gives the fault ("none" for none): "cut", "accept-delay", ...
const char* FaultName(Fault fault);
const char* LinkName(SoakLink link);

// Draws `uploads` plans from `seed` and deals them to `lanes` lanes in turn.
std::vector<UploadPlan> DrawPlans(std::uint64_t seed, int uploads, int lanes);

// The file's bytes, made from its content seed.
std::vector<std::uint8_t> FileBytes(const UploadPlan& plan);

// Bytes of the whole download frame on the plan's link: header, payload, checksum.
std::size_t FrameLength(const UploadPlan& plan);

// "lane 3 upload 17 (network, kind 7, cut after 20321 bytes, file of 2200000 bytes)"
std::string Describe(const UploadPlan& plan);

}  // namespace kivo::soak
