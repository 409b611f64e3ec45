// The cryptography the access codes need, one function each, so that every
// system uses its own library: libcrypto on Linux, CNG (bcrypt) on Windows.
// Both give the same bytes for the same input, so one settings file serves
// every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kivo {

// PBKDF2 with HMAC-SHA256 of `secret` and `salt`, `rounds` iterations,
// `out_size` bytes into `out`. False when the library refuses the input or
// fails; `out` is then undefined.
bool Pbkdf2HmacSha256(std::string_view secret, const std::uint8_t* salt, std::size_t salt_size,
                      std::uint32_t rounds, std::uint8_t* out, std::size_t out_size);

// Whether two runs of bytes are equal, in a time that does not depend on
// where they differ (a stored digest must not leak through timing).
bool SameBytesConstantTime(const std::uint8_t* a, const std::uint8_t* b, std::size_t size);

// Overwrites bytes that held a secret, in a way the compiler keeps.
void WipeBytes(void* data, std::size_t size);

}  // namespace kivo
