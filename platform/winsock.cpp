/*
 * Converts IPv4 addresses between dotted text and a 32-bit number, working in host order and
 * swapping to or from network order at the edge.
 */
#include "platform/winsock.h"

namespace win {

std::uint32_t inet_addr(const char* cp) {
    if (cp == nullptr) {
        return INADDR_NONE;
    }
    std::uint32_t host = 0;
    const char* p = cp;
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (*p != '.') {
                return INADDR_NONE;
            }
            ++p;
        }
        if (*p < '0' || *p > '9') {
            return INADDR_NONE;
        }
        unsigned value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            // Checked after each digit, so "256" and "0001" both fail and a long run of digits
            // cannot overflow value.
            if (++digits > 3 || value > 255) {
                return INADDR_NONE;
            }
            ++p;
        }
        host = (host << 8) | value;
    }
    if (*p != '\0') {
        return INADDR_NONE;
    }
    return htonl(host);
}

std::string inet_ntoa(std::uint32_t in) {
    const std::uint32_t host = ntohl(in);
    return std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 0xFF) + "." +
           std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF);
}

}  // namespace win
