#include "console/glyph_encoder.h"

#include "console/cp437.h"

namespace jumb {
namespace {

constexpr char kLineDrawingOn[] = "\x1b(0";
constexpr char kLineDrawingOff[] = "\x1b(B";

struct Glyph {
  char32_t code_point;
  char byte;
};

// The box lines by the arms they have, as the line-drawing set's corners,
// tees and lines: q horizontal, x vertical, l k m j the corners (down-right,
// down-left, up-right, up-left), t u w v the tees (no left, no right, no
// up, no down), n the cross. Single and double lines alike.
// clang-format off
constexpr Glyph kBoxLines[] = {
    {0x2500, 'q'}, {0x2502, 'x'}, {0x250C, 'l'}, {0x2510, 'k'},
    {0x2514, 'm'}, {0x2518, 'j'}, {0x251C, 't'}, {0x2524, 'u'},
    {0x252C, 'w'}, {0x2534, 'v'}, {0x253C, 'n'},
    {0x2550, 'q'}, {0x2551, 'x'}, {0x2552, 'l'}, {0x2553, 'l'},
    {0x2554, 'l'}, {0x2555, 'k'}, {0x2556, 'k'}, {0x2557, 'k'},
    {0x2558, 'm'}, {0x2559, 'm'}, {0x255A, 'm'}, {0x255B, 'j'},
    {0x255C, 'j'}, {0x255D, 'j'}, {0x255E, 't'}, {0x255F, 't'},
    {0x2560, 't'}, {0x2561, 'u'}, {0x2562, 'u'}, {0x2563, 'u'},
    {0x2564, 'w'}, {0x2565, 'w'}, {0x2566, 'w'}, {0x2567, 'v'},
    {0x2568, 'v'}, {0x2569, 'v'}, {0x256A, 'n'}, {0x256B, 'n'},
    {0x256C, 'n'}};

// Characters an 8-bit charset lacks that the line-drawing set has.
constexpr Glyph kFromLineDrawing[] = {
    {0x2591, 'a'}, {0x2592, 'a'}, {0x2593, 'a'}, {0x2666, '`'},
    {0x2022, '~'}, {0x2219, '~'}, {0x00B7, '~'}, {0x2264, 'y'},
    {0x2265, 'z'}, {0x03C0, '{'}, {0x00B0, 'f'}, {0x00B1, 'g'},
    {0x00A3, '}'}};

// Plain substitutes for the rest; '?' where nothing is near.
constexpr Glyph kSubstitutes[] = {
    {0x263A, 'o'}, {0x263B, 'o'}, {0x2665, '*'}, {0x2663, '*'},
    {0x2660, '*'}, {0x25D8, '#'}, {0x25CB, 'o'}, {0x25D9, '#'},
    {0x2642, 'o'}, {0x2640, 'o'}, {0x266A, 'd'}, {0x266B, 'd'},
    {0x263C, '*'}, {0x25BA, '>'}, {0x25C4, '<'}, {0x2195, '|'},
    {0x203C, '!'}, {0x00B6, 'P'}, {0x00A7, 'S'}, {0x25AC, '-'},
    {0x21A8, '|'}, {0x2191, '^'}, {0x2193, 'v'}, {0x2192, '>'},
    {0x2190, '<'}, {0x221F, 'L'}, {0x2194, '-'}, {0x25B2, '^'},
    {0x25BC, 'v'}, {0x2302, '^'}, {0x20A7, 'P'}, {0x0192, 'f'},
    {0x2310, '-'}, {0x00AC, '-'}, {0x00BD, '2'}, {0x00BC, '4'},
    {0x00A1, '!'}, {0x00AB, '<'}, {0x00BB, '>'}, {0x00BF, '?'},
    {0x2588, '#'}, {0x2584, '_'}, {0x258C, '#'}, {0x2590, '#'},
    {0x2580, '-'}, {0x03B1, 'a'}, {0x00DF, 'B'}, {0x0393, 'G'},
    {0x03A3, 'S'}, {0x03C3, 's'}, {0x00B5, 'u'}, {0x03C4, 't'},
    {0x03A6, 'F'}, {0x0398, 'O'}, {0x03A9, 'O'}, {0x03B4, 'd'},
    {0x221E, '8'}, {0x03C6, 'f'}, {0x03B5, 'e'}, {0x2229, 'n'},
    {0x2261, '='}, {0x2320, '('}, {0x2321, ')'}, {0x00F7, '/'},
    {0x2248, '~'}, {0x221A, 'v'}, {0x207F, 'n'}, {0x00B2, '2'},
    {0x25A0, '#'}, {0x00A0, ' '}, {0x00A2, 'c'}, {0x00A5, 'Y'},
    {0x00AA, 'a'}, {0x00BA, 'o'}};
// clang-format on

template <std::size_t N>
char Find(const Glyph (&table)[N], char32_t code_point) {
  for (const Glyph& glyph : table) {
    if (glyph.code_point == code_point) return glyph.byte;
  }
  return 0;
}

// The letters of code page 437's 0x80 to 0xA5 without their accents.
char Unaccented(std::uint8_t byte) {
  constexpr char kLetters[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounN";
  if (byte < 0x80 || byte >= 0x80 + sizeof kLetters - 1) return 0;
  return kLetters[byte - 0x80];
}

}  // namespace

GlyphEncoder::GlyphEncoder() = default;

GlyphEncoder::GlyphEncoder(const EightBitCharset& charset) {
  auto bytes = std::make_shared<std::array<std::uint16_t, 256>>();
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const char32_t cp = Cp437ToUnicode(byte);
    std::uint16_t out = '?';
    if (cp >= 0x20 && cp < 0x7F) {
      out = static_cast<std::uint16_t>(cp);
    } else if (char line = Find(kBoxLines, cp)) {
      out = kLineDrawing | static_cast<std::uint8_t>(line);
    } else if (charset.of_cp437[byte] != 0) {
      out = charset.of_cp437[byte];
    } else if (char drawn = Find(kFromLineDrawing, cp)) {
      out = kLineDrawing | static_cast<std::uint8_t>(drawn);
    } else if (char plain = Find(kSubstitutes, cp)) {
      out = static_cast<std::uint8_t>(plain);
    } else if (char letter = Unaccented(byte)) {
      out = static_cast<std::uint8_t>(letter);
    }
    (*bytes)[byte] = out;
  }
  bytes_ = std::move(bytes);
}

void GlyphEncoder::Append(std::uint8_t ch, std::string& out) {
  if (bytes_ == nullptr) {
    AppendGlyphUtf8(ch, out);
    return;
  }
  const std::uint16_t code = (*bytes_)[ch];
  const bool line = (code & kLineDrawing) != 0;
  if (line != line_drawing_) {
    out += line ? kLineDrawingOn : kLineDrawingOff;
    line_drawing_ = line;
  }
  out.push_back(static_cast<char>(code & 0xFF));
}

void GlyphEncoder::EndText(std::string& out) {
  if (!line_drawing_) return;
  out += kLineDrawingOff;
  line_drawing_ = false;
}

}  // namespace jumb
