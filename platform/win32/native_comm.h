// The comm calls of the Windows API with standard types only (see
// native_files.h). The line settings go field by field (the system's record
// keeps its switches in bit fields, which no offset check can compare); the
// time-outs record is five 32-bit numbers on both sides and goes unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win::native {

inline constexpr std::size_t kCommTimeoutsSize = 20;

struct LineSettings {
    std::uint32_t baud_rate;
    std::uint32_t binary, parity_check, outx_cts_flow, outx_dsr_flow, dtr_control,
        dsr_sensitivity, tx_continue_on_xoff, out_x, in_x, error_char_on, null_stripping,
        rts_control, abort_on_error;
    std::uint16_t xon_limit, xoff_limit;
    std::uint8_t byte_size, parity, stop_bits;
    char xon_char, xoff_char, error_char, eof_char, event_char;
};

struct CommStatus {
    bool cts_hold, dsr_hold, rlsd_hold, xoff_hold, xoff_sent, eof, txim;
    std::uint32_t in_queue, out_queue;
};

bool Purge(void* handle, std::uint32_t flags);
bool SetQueues(void* handle, std::uint32_t in_queue, std::uint32_t out_queue);
bool GetLine(void* handle, LineSettings* settings);
bool SetLine(void* handle, const LineSettings& settings);
// timeouts: a record of kCommTimeoutsSize bytes, laid out as the system's.
bool GetTimeouts(void* handle, void* timeouts);
bool SetTimeouts(void* handle, void* timeouts);
bool ClearErrors(void* handle, std::uint32_t* errors, CommStatus* status);

}  // namespace win::native
