// What the Linux side of the Windows backend's tests set up (win32_world.sh):
// the printer simulator with a serial line linked as a COM port, a parallel
// line linked under a USB printer interface's path, a TCP listener, and the
// folder it stores what it received in; and the files the tests upload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/challenge.h"

namespace kivo::test {

// A variable the driver script set; the test fails when it is missing.
std::string WorldSetting(const char* name);

// The answer mask the simulator was given.
protocol::AnswerMask WorldAnswerMask();

// The payload of the simulator's first stored frame of this kind (empty
// when there is none).
std::vector<std::uint8_t> StoredPayload(int kind);

// The printer's address each stored network frame came to, in the order
// stored ("address" of the simulator's frames.jsonl).
std::vector<std::string> StoredAddresses();

// Writes bytes to a new file in the temporary folder; returns its path.
std::string WriteTempFile(const std::string& name, const std::vector<std::uint8_t>& bytes);

// A firmware image's bytes: a pattern in which every window differs.
std::vector<std::uint8_t> Pattern(std::size_t size);

}  // namespace kivo::test
