#include "frontend/fixed_tables.h"

#include <utility>

namespace kivo {

namespace {

// Indexed by message number; slot 0 is unused.
constexpr std::array<const char*, kLastMessage + 1> kMessages = {
    nullptr,
    kMsgSelectFile,           kMsgFileErrorTitle,       kMsgCannotOpenPort,
    kMsgPortErrorTitle,       kMsgCannotTransmit,       kMsgCommErrorTitle,
    kMsgFirmwareConfirm,      kMsgFirmwareConfirmTitle, kMsgFirmwareDone,
    kMsgFirmwareDoneTitle,    kMsgFontConfirm,          kMsgFontConfirmTitle,
    kMsgSelectBinaryFile,     kMsgFont2TooBig,          kMsgFont3TooBig,
    kMsgFontSizeError,
};

// Function-local so that it exists before anyone, even a static initialiser
// elsewhere, asks for it.
std::string& PortNameStorage() {
    static std::string name;
    return name;
}

}  // namespace

const char* MessageText(int number) {
    if (number < kFirstMessage || number > kLastMessage) return nullptr;
    return kMessages[static_cast<std::size_t>(number)];
}

const std::string& PortNameText() { return PortNameStorage(); }

void SetPortNameText(std::string name) { PortNameStorage() = std::move(name); }

}  // namespace kivo
