// The terminal's charset tables and the bytes that show each character on
// a UTF-8 and on an 8-bit terminal.
#include "console/glyph_encoder.h"

#include <gtest/gtest.h>

#include <string>

#include "console/cp437.h"
#include "console/terminal_charset.h"

namespace jumb {
namespace {

std::string Encoded(GlyphEncoder& encoder, std::string_view cp437) {
  std::string out;
  for (char ch : cp437) encoder.Append(static_cast<std::uint8_t>(ch), out);
  encoder.EndText(out);
  return out;
}

TEST(TerminalCharsetTest, Utf8IsToldByTheCodesetName) {
  const struct {
    const char* codeset;
    bool utf8;
  } cases[] = {{"UTF-8", true},       {"utf8", true},
               {"UTF8", true},        {"ANSI_X3.4-1968", false},
               {"ISO-8859-1", false}, {"ISO-8859-15", false},
               {"", false},           {"UTF-16", false}};
  for (const auto& c : cases)
    EXPECT_EQ(IsUtf8Codeset(c.codeset), c.utf8) << c.codeset;
}

TEST(TerminalCharsetTest, TablesOfEightBitCharsets) {
  // cp437 0x90 is É, 0x82 é, 0x9C £, 0xE1 ß, 0xAB ½; ISO-8859-15 has the
  // euro sign where ISO-8859-1 has ¤ (0xA4) and Œ/œ where it has ¼/½.
  const struct {
    const char* codeset;
    std::uint8_t byte;   // of the charset
    std::uint8_t cp437;  // what it is typed as (0: a bell)
  } typed[] = {
      {"ISO-8859-1", 0xC9, 0x90},  {"ISO-8859-1", 0xE9, 0x82},
      {"ISO-8859-1", 0xA3, 0x9C},  {"ISO-8859-1", 0xDF, 0xE1},
      {"ISO-8859-1", 0xBD, 0xAB},  {"ISO-8859-1", 0x85, 0},
      {"ISO-8859-1", 0xA4, 0},     {"ANSI_X3.4-1968", 0xC9, 0x90},
      {"ANSI_X3.4-1968", 0x9B, 0}, {"NO-SUCH-CHARSET", 0xC9, 0x90},
      {"ISO-8859-15", 0xC9, 0x90}, {"ISO-8859-15", 0xBD, 0},
  };
  for (const auto& c : typed) {
    const EightBitCharset charset = EightBitCharsetNamed(c.codeset);
    EXPECT_EQ(charset.to_cp437[c.byte - 0x80], c.cp437)
        << c.codeset << " " << int(c.byte);
  }
  const EightBitCharset latin1 = EightBitCharsetNamed("ISO-8859-1");
  const EightBitCharset latin9 = EightBitCharsetNamed("ISO-8859-15");
  EXPECT_EQ(latin1.of_cp437[0x90], 0xC9);
  EXPECT_EQ(latin1.of_cp437[0xAB], 0xBD);  // ½
  EXPECT_EQ(latin9.of_cp437[0xAB], 0);     // ISO-8859-15 has no ½
  EXPECT_EQ(latin1.of_cp437[0xC4], 0);     // ─ is in no 8-bit charset here
  EXPECT_EQ(latin1.of_cp437['A'], 'A');
  // Nothing written is an 8-bit control code.
  for (const EightBitCharset* charset : {&latin1, &latin9}) {
    for (int b = 0; b < 256; ++b) {
      const std::uint8_t out = charset->of_cp437[b];
      EXPECT_TRUE(out == 0 || (out >= 0x20 && out < 0x7F) || out >= 0xA0) << b;
    }
  }
}

TEST(GlyphEncoderTest, Utf8WritesEachGlyph) {
  GlyphEncoder encoder;
  EXPECT_FALSE(encoder.eight_bit());
  EXPECT_EQ(Encoded(encoder, "A\xc9\xcd\x90"), "A\u2554\u2550\u00c9");
}

TEST(GlyphEncoderTest, EightBitLinesOtherCharactersAndSubstitutes) {
  GlyphEncoder encoder(EightBitCharsetNamed("ISO-8859-1"));
  EXPECT_TRUE(encoder.eight_bit());
  const struct {
    const char* cp437;
    const char* bytes;
  } cases[] = {
      {"Ab1 ~", "Ab1 ~"},
      // Single and double lines alike, one switch for a run of them.
      {"\xc9\xcd\xcd\xbb", "\x1b(0lqqk\x1b(B"},
      {"\xda\xc4\xbf", "\x1b(0lqk\x1b(B"},
      {"\xba\xb3", "\x1b(0xx\x1b(B"},
      {"\xc8\xbc\xc0\xd9", "\x1b(0mjmj\x1b(B"},
      {"\xcc\xb9\xcb\xca\xce\xc5", "\x1b(0tuwvnn\x1b(B"},
      {"\xc3\xb4\xc2\xc1", "\x1b(0tuwv\x1b(B"},
      // Between lines and text the set is switched each way.
      {"\xb3x\xb3", "\x1b(0x\x1b(Bx\x1b(0x\x1b(B"},
      // The charset's own characters: É é ü £ ½.
      {"\x90\x82\x81\x9c\xab", "\xc9\xe9\xfc\xa3\xbd"},
      // Shades and <= from the line-drawing set.
      {"\xb0\xb1\xb2\xf3\xf2", "\x1b(0aaayz\x1b(B"},
      // Plain substitutes: arrows, Greek, a block, a smiley, the house.
      {"\x18\x19\x1a\x1b", "^v><"},
      {"\xe0\xe4\xdb\x01\x7f", "aS#o^"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Encoded(encoder, c.cp437), c.bytes) << c.cp437;
}

TEST(GlyphEncoderTest, EightBitNeverWritesAControlCode) {
  // Whatever the charset, each character is one byte (besides the switches
  // of the set), never a control code.
  for (const char* codeset : {"ISO-8859-1", "ISO-8859-15", "KOI8-R"}) {
    GlyphEncoder encoder(EightBitCharsetNamed(codeset));
    for (int b = 0; b < 256; ++b) {
      std::string out;
      encoder.Append(static_cast<std::uint8_t>(b), out);
      encoder.EndText(out);
      std::string text = out;
      for (const char* shift : {"\x1b(0", "\x1b(B"}) {
        for (std::size_t at; (at = text.find(shift)) != std::string::npos;)
          text.erase(at, 3);
      }
      ASSERT_EQ(text.size(), 1u) << codeset << " " << b;
      const auto byte = static_cast<std::uint8_t>(text[0]);
      EXPECT_TRUE((byte >= 0x20 && byte < 0x7F) || byte >= 0xA0)
          << codeset << " " << b << " -> " << int(byte);
    }
  }
}

}  // namespace
}  // namespace jumb
