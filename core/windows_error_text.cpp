#include "core/windows_error_text.h"

#include <windows.h>

namespace kivo {

std::string WindowsErrorText(std::uint32_t code) {
    char text[512] = {};
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                    code, 0, text, sizeof text, nullptr);
    // The system's texts end with a full stop and CR LF.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) {
        --length;
    }
    const std::string number = "error " + std::to_string(code);
    if (length == 0) {
        return number;
    }
    return std::string(text, length) + " (" + number + ")";
}

}  // namespace kivo
