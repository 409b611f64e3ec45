// The window's fixed tables: the texts of the port and speed lists, the
// message texts of the download commands, and the port name text that the
// download commands fill in. None of them depends on Qt; the window reads them
// by item index and by message number.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace kivo {

// ---- Port list -------------------------------------------------------------
// The port list's items, in item order: the item index is the index here.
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

// The text of a port list item, or nullptr for an index outside the list.
const char* PortText(int index);

// ---- Speed list ------------------------------------------------------------
inline constexpr std::size_t kSpeedCount = 6;
inline constexpr std::array<const char*, kSpeedCount> kSpeedTexts = {
    "4800", "9600", "19200", "38400", "57600", "115200",
};

// The baud code handed to the upload controller is the speed item's index
// plus this offset: 4800 is code 5, 115200 is code 10.
inline constexpr int kBaudCodeOffset = 5;
inline constexpr int BaudCodeOfSpeedIndex(int index) { return index + kBaudCodeOffset; }

// The text of a speed list item, or nullptr for an index outside the list.
const char* SpeedText(int index);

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
