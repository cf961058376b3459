// The character set a terminal works in: UTF-8, or an 8-bit charset (one
// byte a character) named by the locale, as tables against code page 437.
#ifndef JUMB_CONSOLE_TERMINAL_CHARSET_H_
#define JUMB_CONSOLE_TERMINAL_CHARSET_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace jumb {

// Whether the codeset named (as nl_langinfo(CODESET) names it) is UTF-8.
bool IsUtf8Codeset(std::string_view codeset);

struct EightBitCharset {
  // The charset's byte for the glyph of each code page 437 byte; 0 where
  // the charset has no such character. Never a control code: printable
  // ASCII maps to itself, the rest to 0xA0 and up.
  std::array<std::uint8_t, 256> of_cp437{};
  // The code page 437 byte of each byte 0x80 to 0xFF of the charset; 0
  // where code page 437 has no such character, or only as a control byte's
  // glyph.
  std::array<std::uint8_t, 128> to_cp437{};
};

// The tables of the 8-bit `codeset`, read through iconv. The C locale's
// ASCII (which says nothing of the upper half), a codeset iconv does not
// know and any multi-byte one are taken as ISO-8859-1.
EightBitCharset EightBitCharsetNamed(std::string_view codeset);

}  // namespace jumb

#endif  // JUMB_CONSOLE_TERMINAL_CHARSET_H_
