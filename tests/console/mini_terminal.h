// A small terminal emulator for renderer tests: it understands the control
// sequences a frame may contain (cursor motion, SGR colours, cursor modes,
// erase) and keeps cells as code page 437 bytes with PC attributes, so a
// test can compare what a terminal would show with the model. Anything it
// does not understand, a motion that would leave the screen and a wrap that
// would scroll it are recorded as faults.
#ifndef JUMB_TESTS_CONSOLE_MINI_TERMINAL_H_
#define JUMB_TESTS_CONSOLE_MINI_TERMINAL_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"

namespace jumb {

class MiniTerminal {
 public:
  struct Cell {
    std::uint8_t ch = ' ';
    int fg = -1;  // -1: the terminal's default colour
    int bg = -1;
    bool blink = false;
    bool underline = false;
    bool reverse = false;
    bool line = false;  // an 8-bit terminal's character of the line set
  };

  MiniTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(rows * columns) {}

  void Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const unsigned char b = bytes[i];
      if (b == 0x1b) {
        i = Escape(bytes, i);
      } else if (b == '\r') {
        Unwrap();
        x_ = 0;
        ++i;
      } else if (b == '\n') {
        Unwrap();
        // Scrolling is checked by what the screen shows afterwards.
        if (y_ == bottom_) {
          ScrollRegion();
        } else if (y_ < rows_ - 1) {
          ++y_;
        }
        ++i;
      } else if (b == '\b') {
        Unwrap();
        if (x_ > 0) --x_;
        ++i;
      } else if (b == 7) {
        ++bells;
        ++i;
      } else if (b < 0x20 || b == 0x7f) {
        faults.push_back("raw control byte " + std::to_string(b));
        ++i;
      } else if (eight_bit) {
        i = EightBitCharacter(b, i);
      } else {
        i = Glyph(bytes, i);
      }
    }
  }

  const Cell& cell(int row, int column) const {
    return cells_[(row - 1) * columns_ + column - 1];
  }
  int row() const { return y_ + 1; }
  // The column the cursor shows in (a pending wrap shows in the last one).
  int column() const { return std::min(x_, columns_ - 1) + 1; }
  // Background-colour erase: erased cells take the current colours (as
  // xterm); off, the terminal's defaults (as screen may).
  bool bce = false;
  bool cursor_visible = true;
  int cursor_style = -1;  // DECSCUSR parameter, -1 before any
  int bells = 0;
  int synchronized_depth = 0;
  // Each byte one character (0x80 to 0x9F are control codes), and the
  // VT100 line-drawing set selectable into G0.
  bool eight_bit = false;
  bool line_drawing() const { return line_drawing_; }
  std::vector<std::string> faults;

 private:
  void Unwrap() {
    if (x_ >= columns_) x_ = columns_ - 1;
  }

  std::size_t EightBitCharacter(unsigned char b, std::size_t i) {
    if (b >= 0x80 && b <= 0x9F) {
      faults.push_back("8-bit control code " + std::to_string(b));
      return i + 1;
    }
    Put(b);
    cells_[y_ * columns_ + x_ - 1].line = line_drawing_;
    return i + 1;
  }

  std::size_t Glyph(std::string_view bytes, std::size_t i) {
    const unsigned char b = bytes[i];
    char32_t cp = b;
    std::size_t length = 1;
    if (b >= 0xE0) {
      length = 3;
      cp = b & 0x0F;
    } else if (b >= 0xC0) {
      length = 2;
      cp = b & 0x1F;
    } else if (b >= 0x80) {
      faults.push_back("stray continuation byte");
      return i + 1;
    }
    for (std::size_t k = 1; k < length && i + k < bytes.size(); ++k) {
      cp = (cp << 6) | (bytes[i + k] & 0x3F);
    }
    std::uint8_t ch = ' ';
    if (cp == 0x20) {
      ch = ' ';
    } else {
      bool found = false;
      for (int v = 0; v < 256; ++v) {
        if (Cp437ToUnicode(static_cast<std::uint8_t>(v)) == cp) {
          ch = static_cast<std::uint8_t>(v);
          found = true;
          break;
        }
      }
      if (!found) faults.push_back("glyph outside code page 437");
    }
    Put(ch);
    return i + length;
  }

  void Put(std::uint8_t ch) {
    if (x_ >= columns_) {  // the pending wrap
      if (y_ == rows_ - 1) {
        faults.push_back("scroll by wrap");
      } else {
        ++y_;
      }
      x_ = 0;
    }
    Cell& c = cells_[y_ * columns_ + x_];
    c = pen_;
    c.ch = ch;
    ++x_;
  }

  std::size_t Escape(std::string_view bytes, std::size_t i) {
    if (i + 2 < bytes.size() && bytes[i + 1] == '(' &&
        (bytes[i + 2] == '0' || bytes[i + 2] == 'B')) {
      line_drawing_ = bytes[i + 2] == '0';
      return i + 3;
    }
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      faults.push_back("escape other than CSI");
      return i + 1;
    }
    std::size_t j = i + 2;
    bool priv = false;
    if (j < bytes.size() && bytes[j] == '?') {
      priv = true;
      ++j;
    }
    std::vector<int> params;
    std::string current;
    bool have = false;
    bool space = false;
    for (; j < bytes.size(); ++j) {
      const char ch = bytes[j];
      if (ch >= '0' && ch <= '9') {
        current += ch;
        have = true;
      } else if (ch == ';') {
        params.push_back(have ? std::stoi(current) : 0);
        current.clear();
        have = false;
      } else if (ch == ' ') {
        space = true;
      } else {
        break;
      }
    }
    params.push_back(have ? std::stoi(current) : 0);
    if (j >= bytes.size()) {
      faults.push_back("unfinished sequence");
      return j;
    }
    Csi(bytes[j], params, priv, space);
    return j + 1;
  }

  static int Or1(int v) { return v == 0 ? 1 : v; }

  void Csi(char final, const std::vector<int>& p, bool priv, bool space) {
    auto at = [&p](std::size_t k) { return k < p.size() ? p[k] : 0; };
    if (priv) {
      if (final != 'h' && final != 'l') faults.push_back("private mode");
      if (p[0] == 25)
        cursor_visible = final == 'h';
      else if (p[0] == 2026)
        synchronized_depth += final == 'h' ? 1 : -1;
      else
        faults.push_back("unknown private mode");
      return;
    }
    if (space) {
      if (final == 'q')
        cursor_style = at(0);
      else
        faults.push_back("unknown sequence");
      return;
    }
    switch (final) {
      case 'H':
        y_ = Or1(at(0)) - 1;
        x_ = Or1(at(1)) - 1;
        break;
      case 'A':
        Unwrap();
        y_ -= Or1(at(0));
        break;
      case 'B':
        Unwrap();
        y_ += Or1(at(0));
        break;
      case 'C':
        Unwrap();
        x_ += Or1(at(0));
        break;
      case 'D':
        Unwrap();
        x_ -= Or1(at(0));
        break;
      case 'G':
        x_ = Or1(at(0)) - 1;
        break;
      case 'J': {
        // The whole screen (2), or from the cursor to its end (0).
        if (at(0) != 2 && at(0) != 0) faults.push_back("partial erase");
        Unwrap();
        const int from = at(0) == 2 ? 0 : y_ * columns_ + x_;
        for (std::size_t k = from; k < cells_.size(); ++k)
          cells_[k] = Cell{
              ' ',  bce ? pen_.fg : -1, bce ? pen_.bg : -1, false, false, false,
              false};
        break;
      }
      case 'K':
        if (at(0) != 0) faults.push_back("partial line erase");
        Unwrap();
        for (int x = x_; x < columns_; ++x) {
          cells_[y_ * columns_ + x] = Cell{
              ' ',  bce ? pen_.fg : -1, bce ? pen_.bg : -1, false, false, false,
              false};
        }
        break;
      case 'm':
        // Moves nothing: a pending wrap stays pending.
        Sgr(p);
        return;
      case 'r':  // scrolling region; the cursor goes home
        top_ = Or1(at(0)) - 1;
        bottom_ = (at(1) == 0 ? rows_ : at(1)) - 1;
        if (top_ >= bottom_) faults.push_back("bad region");
        y_ = 0;
        x_ = 0;
        break;
      default:
        faults.push_back(std::string("unknown CSI ") + final);
    }
    if (y_ < 0 || y_ >= rows_ || x_ < 0 || x_ >= columns_) {
      faults.push_back("cursor off the screen");
      y_ = std::clamp(y_, 0, rows_ - 1);
      x_ = std::clamp(x_, 0, columns_ - 1);
    }
  }

  void Sgr(const std::vector<int>& p) {
    static constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int v : p) {
      if (v == 0)
        pen_ = Cell{};
      else if (v >= 30 && v <= 37)
        pen_.fg = kPcOfAnsi[v - 30];
      else if (v >= 90 && v <= 97)
        pen_.fg = kPcOfAnsi[v - 90] + 8;
      else if (v >= 40 && v <= 47)
        pen_.bg = kPcOfAnsi[v - 40];
      else if (v == 5)
        pen_.blink = true;
      else if (v == 25)
        pen_.blink = false;
      else if (v == 22)
        continue;  // normal intensity: bold is never set here
      else if (v == 4 || v == 24)
        pen_.underline = v == 4;
      else if (v == 7 || v == 27)
        pen_.reverse = v == 7;
      else
        faults.push_back("unknown SGR " + std::to_string(v));
    }
  }

  // Rows top_ to bottom_ move up one; the new bottom row is blank in the
  // terminal's default colours (or the current ones with bce).
  void ScrollRegion() {
    for (int y = top_; y < bottom_; ++y) {
      std::copy(cells_.begin() + (y + 1) * columns_,
                cells_.begin() + (y + 2) * columns_,
                cells_.begin() + y * columns_);
    }
    for (int x = 0; x < columns_; ++x) {
      cells_[bottom_ * columns_ + x] = Cell{
          ' ',  bce ? pen_.fg : -1, bce ? pen_.bg : -1, false, false, false,
          false};
    }
  }

  int rows_;
  int columns_;
  std::vector<Cell> cells_;
  int top_ = 0;
  int bottom_ = rows_ - 1;
  int y_ = 0;
  int x_ = 0;  // == columns_: waiting to wrap
  Cell pen_;
  bool line_drawing_ = false;
};

}  // namespace jumb

#endif  // JUMB_TESTS_CONSOLE_MINI_TERMINAL_H_
