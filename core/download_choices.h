// What an operator chooses a download by: the port, the serial speed and the
// kind of download. The window's lists and kivo-cli's options are made from
// these tables, so that both offer the same choices under the same names and
// hand the engine the same baud codes and kinds.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "engine/upload_types.h"

namespace kivo {

// ---- Ports -----------------------------------------------------------------
// The port names in the window's list order: the item index is the index here.
inline constexpr std::size_t kPortCount = 15;
inline constexpr std::array<const char*, kPortCount> kPortTexts = {
    "LPT1", "LPT2", "LPT3", "USB", "TCPIP",
    "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "COM10",
};

inline constexpr int kPortIndexLpt1 = 0;         // first parallel port
inline constexpr int kPortIndexLpt3 = 2;         // last parallel port
inline constexpr int kPortIndexUsb = 3;          // the printer's USB port
inline constexpr int kPortIndexNetwork = 4;      // "TCPIP": the address comes from the IP control
inline constexpr int kPortIndexFirstSerial = 5;  // COM1
inline constexpr int kPortIndexLastSerial = 14;  // COM10

inline constexpr bool IsParallelPortIndex(int index) {
    return index >= kPortIndexLpt1 && index <= kPortIndexLpt3;
}
inline constexpr bool IsSerialPortIndex(int index) {
    return index >= kPortIndexFirstSerial && index <= kPortIndexLastSerial;
}

// The name of a port list item, or nullptr for an index outside the list.
const char* PortText(int index);

// ---- Serial speeds ---------------------------------------------------------
inline constexpr std::size_t kSpeedCount = 6;
inline constexpr std::array<int, kSpeedCount> kSpeedBauds = {4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr std::array<const char*, kSpeedCount> kSpeedTexts = {
    "4800", "9600", "19200", "38400", "57600", "115200",
};

// The baud code handed to the upload controller is the speed's index plus
// this offset: 4800 is code 5, 115200 is code 10.
inline constexpr int kBaudCodeOffset = 5;
inline constexpr int BaudCodeOfSpeedIndex(int index) { return index + kBaudCodeOffset; }

// The text of a speed list item, or nullptr for an index outside the list.
const char* SpeedText(int index);
// The index of a speed in bit/s, or nothing for a speed not offered.
std::optional<int> SpeedIndexOfBaud(int baud);

// ---- Download kinds --------------------------------------------------------
struct KindChoice {
    DownloadKind kind;
    const char* short_name;  // as kivo-cli's help lists it
};
inline constexpr std::array<KindChoice, 8> kKindChoices = {{
    {kKindFw1, "F/W1"},
    {kKindFw2, "F/W2"},
    {kKindFw3, "F/W3"},
    {kKindFwAll, "F/W ALL"},
    {kKindTemp, "TEMP"},
    {kKindFont, "FONT"},
    {kKindFlash2, "Flash #2"},
    {kKindHanja, "KOREAN HANJA"},
}};

// "1 F/W1, 2 F/W2, ..., 8 KOREAN HANJA".
std::string KindList();

}  // namespace kivo
