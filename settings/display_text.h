// Outside text made safe to show. A file name, a port or device name, a
// host name, a settings value, or another program's output may hold bytes
// that a terminal takes as commands (ESC [ 2 J clears it, ESC ] 2 ; ... BEL
// retitles it, and many take CSI in its one-character form U+009B too) or
// bytes that are no text at all. Every message that quotes such text
// quotes it through DisplayText, in each of the three programs and on both
// systems:
//
// - C0 controls (0x00..0x1F, TAB, CR and LF among them) and DEL (0x7F) are
//   written as \xNN (two upper-case hex digits): a message is one line, and
//   a TAB in a name would look like spaces that are not there;
// - C1 controls, the code points U+0080..U+009F (in UTF-8 C2 80..C2 9F),
//   as \xC2\xNN, each byte of the code point;
// - bytes that are no UTF-8 (a stray continuation byte, a lead byte whose
//   sequence is cut, an overlong form, a surrogate, a code point above
//   U+10FFFF, the bytes F8..FF) as \xNN, each byte on its own;
// - everything else, all other valid UTF-8 (Korean names among it) and the
//   backslash, as it is.
//
// The result holds no byte below 0x20, no 0x7F and only well-formed UTF-8
// without C1 controls; applying it again changes nothing, so a message may
// be shown safe as a whole even where its pieces were already.
#pragma once

#include <string>
#include <string_view>

namespace kivo {

// Length of the well-formed UTF-8 sequence at text[i] (1 to 4), or 0 when the
// bytes there are no UTF-8: a stray continuation byte, a cut sequence, an
// overlong form, a surrogate or a code point above U+10FFFF. i < text.size().
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

// One line of a message: every control escaped, line feeds too.
std::string DisplayText(std::string_view text);

// A message of several lines (its own line feeds kept, everything else as
// DisplayText has it): for text printed as a whole whose pieces may come
// from outside.
std::string DisplayLines(std::string_view text);

}  // namespace kivo
