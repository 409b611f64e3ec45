// The window's fixed tables: the selections it opens with, the message texts
// of the download commands, and the port name text that the download
// commands fill in. The port and speed lists are core/download_choices.h's,
// shared with kivo-cli. None of them depends on Qt; the window reads them by
// item index and by message number.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "core/download_choices.h"

namespace kivo {

// ---- Selections when the window opens --------------------------------------
inline constexpr int kInitialPortIndex = 0;   // LPT1
inline constexpr int kInitialSpeedIndex = 3;  // 38400

// ---- Message texts ---------------------------------------------------------
// The texts of the download commands' message boxes, numbered 1 to 16. Each is
// its own array (8 and 10 read the same but are held separately), and each is
// kept exactly as the printers' users have always seen it, spelling included.
inline constexpr char kMsgSelectFile[] = "You have to select file!";                      // 1
inline constexpr char kMsgFileErrorTitle[] = "File Error";                                // 2
inline constexpr char kMsgCannotOpenPort[] = "Cannot open the port!";                     // 3
inline constexpr char kMsgPortErrorTitle[] = "Port Error";                                // 4
inline constexpr char kMsgCannotTransmit[] = "Communication error. Can not be transmitted!";  // 5
inline constexpr char kMsgCommErrorTitle[] = "Communication Error";                       // 6
inline constexpr char kMsgFirmwareConfirm[] =
    "Firmware file is written in the flash memory of device. Continue it?";              // 7
inline constexpr char kMsgFirmwareConfirmTitle[] = "Firmware Setup";                      // 8
inline constexpr char kMsgFirmwareDone[] =
    "Upload finished, and Writting of Firmware file completed.\n"
    " Firmware becomes available after the reset of a device.";                          // 9
inline constexpr char kMsgFirmwareDoneTitle[] = "Firmware Setup";                         // 10
inline constexpr char kMsgFontConfirm[] =
    "Font file is written in the flash memory of device. Continue it?";                  // 11
inline constexpr char kMsgFontConfirmTitle[] = "Font Setup";                              // 12
inline constexpr char kMsgSelectBinaryFile[] = "You have to select binary file!";         // 13
inline constexpr char kMsgFont2TooBig[] = "Font2 file is too Big.(MAX 960KBYTE)";         // 14
inline constexpr char kMsgFont3TooBig[] = "Font3 file is too Big.(MAX 448KBYTE)";         // 15
inline constexpr char kMsgFontSizeError[] = "Font Size error";                            // 16

inline constexpr int kFirstMessage = 1;
inline constexpr int kLastMessage = 16;

// Message text by number (1 to 16), or nullptr for any other number.
const char* MessageText(int number);

// ---- Port name text --------------------------------------------------------
// The name of the port of the current download ("COM3", "USB", an address…).
// One text for the whole process, empty until a download command writes it;
// only the download commands write it, all on the window's thread.
const std::string& PortNameText();
void SetPortNameText(std::string name);

}  // namespace kivo
