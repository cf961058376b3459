// The bytes that show a code page 437 character on the terminal: the UTF-8
// of its Unicode glyph, or, on an 8-bit terminal, a character of the
// terminal's charset. There the box lines are drawn with the VT100
// line-drawing set (single and double lines both as its lines), the other
// characters are the charset's where it has them, a few are taken from the
// line-drawing set too (shades, a bullet, <= and >=, pi) and the rest are
// shown by a plain substitute. No character ever becomes a control code.
//
// The line-drawing set is selected into G0 (ESC ( 0) for a run of line
// characters and left (ESC ( B) before the next other character; EndText
// leaves it at the end of each frame, so that between frames the terminal
// is always in its own set. Escape sequences are not affected by the set.
#ifndef JUMB_CONSOLE_GLYPH_ENCODER_H_
#define JUMB_CONSOLE_GLYPH_ENCODER_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "console/terminal_charset.h"

namespace jumb {

class GlyphEncoder {
 public:
  // UTF-8.
  GlyphEncoder();
  // An 8-bit terminal of `charset`.
  explicit GlyphEncoder(const EightBitCharset& charset);

  // Appends the bytes that show `ch`.
  void Append(std::uint8_t ch, std::string& out);
  // Leaves the line-drawing set if it is selected.
  void EndText(std::string& out);

  bool eight_bit() const { return bytes_ != nullptr; }

 private:
  static constexpr std::uint16_t kLineDrawing = 0x100;
  // 8-bit: the byte for each character, with kLineDrawing where the byte is
  // one of the line-drawing set; null for UTF-8. Shared by copies (the
  // renderer tries motions on copies).
  std::shared_ptr<const std::array<std::uint16_t, 256>> bytes_;
  bool line_drawing_ = false;  // the set is selected now
};

}  // namespace jumb

#endif  // JUMB_CONSOLE_GLYPH_ENCODER_H_
