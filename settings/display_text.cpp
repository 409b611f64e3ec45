/*
 * Walks the text once from front to back and copies or escapes one character at a time. ASCII is
 * judged by its byte alone; from 0x80 up Utf8SequenceLength decides how many bytes belong
 * together. DisplayText and DisplayLines share this walk and differ only in whether a line feed is
 * kept.
 */
#include "settings/display_text.h"

#include <cstdint>

namespace kivo {
namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    // The high four bits come first: 0x1B is written as \x1B.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

std::string Escaped(std::string_view text, bool keep_line_feeds) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && !(keep_line_feeds && c == '\n')) || c == 0x7F) {
                AppendEscaped(out, c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            AppendEscaped(out, c);  // the sequence's bytes each on its own
            // Moves on by one byte only, so the next is judged afresh: E2 41 gives \xE2 and then a
            // plain A.
            ++i;
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F, the C1 controls
            for (std::size_t k = 0; k < length; ++k) {
                AppendEscaped(out, static_cast<unsigned char>(text[i + k]));
            }
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to length - 1 bytes past the lead.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C2 9B gives 0x02 << 6 | 0x1B = 0x9B.
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Below min the form is overlong: C0 AF decodes to 0x2F, which needs one byte.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

std::string DisplayText(std::string_view text) {
    return Escaped(text, false);
}

std::string DisplayLines(std::string_view text) {
    return Escaped(text, true);
}

}  // namespace kivo
