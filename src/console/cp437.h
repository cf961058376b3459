// Code page 437, the PC's character set, and its Unicode equivalents: the
// glyph each byte shows on a terminal, and the byte a typed character is.
#ifndef JUMB_CONSOLE_CP437_H_
#define JUMB_CONSOLE_CP437_H_

#include <cstdint>
#include <optional>
#include <string>

namespace jumb {

// The Unicode code point shown for a byte: bytes 1 to 31 and 127 are the PC's
// screen glyphs (byte 1 is U+263A), byte 0 shows as a blank.
char32_t Cp437ToUnicode(std::uint8_t byte);

// The byte whose glyph is `code_point`, if code page 437 has one. ASCII maps
// to itself (control characters included).
std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point);

// The UTF-8 encoding of the glyph of `byte`, appended to `out`.
void AppendGlyphUtf8(std::uint8_t byte, std::string& out);

}  // namespace jumb

#endif  // JUMB_CONSOLE_CP437_H_
