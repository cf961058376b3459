#include "console/renderer.h"

#include <algorithm>

namespace jumb {
namespace {

constexpr int kColumns = TextScreen::kColumns;

// PC colour numbers 0-7 in the ANSI order of SGR colours.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// CSI n <final>, the parameter left out when it is the default 1.
std::string Relative(int n, char final) {
  std::string s = "\x1b[";
  if (n != 1) AppendNumber(s, n);
  s.push_back(final);
  return s;
}

std::string Position(int row, int column) {
  std::string s = "\x1b[";
  if (row != 1) AppendNumber(s, row);
  if (column != 1) {
    s.push_back(';');
    AppendNumber(s, column);
  }
  s.push_back('H');
  return s;
}

std::string ToColumn(int column) {
  if (column == 1) return "\r";
  std::string s = "\x1b[";
  AppendNumber(s, column);
  s.push_back('G');
  return s;
}

int ForegroundCode(std::uint8_t attr) {
  const int fg = attr & 0x0F;
  return fg < 8 ? 30 + kAnsiOfPc[fg] : 90 + kAnsiOfPc[fg - 8];
}
int BackgroundCode(std::uint8_t attr) {
  return 40 + kAnsiOfPc[(attr >> 4) & 0x07];
}

}  // namespace

Renderer::Renderer(Options options)
    : options_(std::move(options)), glyphs_(options_.glyphs) {
  ForgetAll();
}

void Renderer::Resize(int rows, int columns) {
  size_known_ = rows > 0 && columns > 0;
  terminal_rows_ = rows > 0 ? rows : TextScreen::kRows;
  terminal_columns_ = columns > 0 ? columns : kColumns;
  repaint_ = true;
}

void Renderer::Invalidate() { repaint_ = true; }

int Renderer::painted_rows() const {
  if (terminal_columns_ < kColumns || terminal_rows_ < TextScreen::kWindowRows)
    return 0;
  return std::min(terminal_rows_, static_cast<int>(TextScreen::kRows));
}

void Renderer::ForgetAll() {
  for (auto& line : shown_) line.fill(Shown{});
  cursor_row_ = 0;
  cursor_column_ = 0;
  attr_.reset();
}

std::string Renderer::Flush(const TextScreen& model, int bells) {
  return Render(model, bells, false);
}

std::string Renderer::Finish(const TextScreen& model, int bells) {
  return Render(model, bells, true);
}

std::string Renderer::Render(const TextScreen& model, int bells, bool final) {
  std::string out;
  const int rows = painted_rows();
  if (rows == 0) {
    // Too small for the screen: one line says so, once, and the model goes
    // on unseen until a resize makes room.
    if (!message_shown_) {
      out += "\x1b[0m\x1b[H\x1b[2J";
      out += kTooSmallMessage.substr(
          0, std::min<std::size_t>(kTooSmallMessage.size(),
                                   terminal_columns_ - 1));
      message_shown_ = true;
      ForgetAll();
    }
    if (final) {
      if (shape_changed_) out += options_.shape_restore;
      out += "\x1b[?25h\r\n";
    }
    out.append(bells, '\a');
    return out;
  }

  std::string body;
  const bool larger = terminal_rows_ > rows || terminal_columns_ > kColumns;
  // Erasing the whole screen in the colours of most blanks, then writing
  // only what is not blank: only where the terminal erases in the
  // background colour and the erase covers no more than the painted area.
  const bool can_clear = options_.background_erase && size_known_ && !larger;
  bool cleared = false;
  if (repaint_ || message_shown_) {
    // Clearing first only matters for what lies outside the painted area
    // (or is left of an earlier layout): every painted cell is written
    // again below, in its own colours.
    ForgetAll();
    if (can_clear) {
      cleared = true;
    } else if (painted_once_ || message_shown_ || larger) {
      body += "\x1b[0m\x1b[2J";
    }
    repaint_ = false;
    message_shown_ = false;
  }
  painted_once_ = true;

  // Hide the cursor before drawing, so that it does not travel visibly.
  // A cursor drawn as a cell keeps the terminal's own hidden.
  const bool own_cursor = model.cursor_visible() && !options_.drawn_cursor;
  if (!final && !own_cursor && cursor_visible_ != false) {
    body += "\x1b[?25l";
    cursor_visible_ = false;
  }

  if (cleared) {
    ClearToBlanks(body, model);
    Draw(body, model, final, false);
  } else if (can_clear && ChangedCells(model) >= kColumns) {
    // A frame that changes much of the screen: whichever of the two ways
    // is shorter.
    Renderer other = *this;
    std::string other_body = body;
    other.ClearToBlanks(other_body, model);
    other.Draw(other_body, model, final, false);
    Draw(body, model, final, true);
    if (other_body.size() < body.size()) {
      *this = std::move(other);
      body = std::move(other_body);
    }
  } else {
    Draw(body, model, final, true);
  }

  glyphs_.EndText(body);
  if (!body.empty()) {
    if (options_.synchronized_output) out += "\x1b[?2026h";
    out += body;
    if (options_.synchronized_output) out += "\x1b[?2026l";
  }
  out.append(bells, '\a');
  return out;
}

int Renderer::ChangedCells(const TextScreen& model) const {
  int changed = 0;
  for (int r = 1; r <= painted_rows(); ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Shown& have = shown_[r - 1][c - 1];
      changed += !have.known || have.cell != model.cell(r, c);
    }
  }
  return changed;
}

void Renderer::ClearToBlanks(std::string& out, const TextScreen& model) {
  // The attribute of most blanks (erased cells do not blink).
  std::array<int, 128> count{};
  for (int r = 1; r <= painted_rows(); ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const ScreenCell& cell = model.cell(r, c);
      if (cell.ch == ' ' && !(cell.attr & 0x80)) ++count[cell.attr];
    }
  }
  const auto most = std::max_element(count.begin(), count.end());
  const ScreenCell blank{' ', static_cast<std::uint8_t>(most - count.begin())};
  SetAttribute(out, blank.attr);
  out += "\x1b[2J";
  for (auto& line : shown_) line.fill(Shown{blank, true});
}

void Renderer::Draw(std::string& body, const TextScreen& model, bool final,
                    bool scroll) {
  const int rows = painted_rows();
  // The cell that stands for the cursor where it is drawn as a cell.
  mark_ = 0;
  mark_row_ = 0;
  mark_column_ = 0;
  if (options_.drawn_cursor && model.cursor_visible() && !final) {
    mark_ = model.cursor_shape() == CursorShape::kUnderline ? kMarkUnderline
                                                            : kMarkReverse;
    mark_row_ = std::min(model.row(), rows);
    mark_column_ = std::min(model.column(), kColumns);
  }

  if (scroll) ScrollIfCheaper(body, model);

  for (int r = 1; r <= rows; ++r) {
    const int tail = ErasableTail(model, r);
    for (int c = 1; c < tail; ++c) {
      const ScreenCell& want = model.cell(r, c);
      const std::uint8_t mark = MarkAt(r, c);
      const Shown& have = shown_[r - 1][c - 1];
      if (!have.known || have.cell != want || have.mark != mark)
        EmitCell(body, r, c, want, mark);
    }
    if (tail <= kColumns) {
      const ScreenCell blank = model.cell(r, kColumns);
      MoveTo(body, r, tail);
      SetAttribute(body, blank.attr);
      body += "\x1b[K";
      for (int c = tail; c <= kColumns; ++c) {
        shown_[r - 1][c - 1] = Shown{blank, true};
      }
    }
  }

  MoveTo(body, std::min(model.row(), rows), std::min(model.column(), kColumns));

  const bool own_cursor = model.cursor_visible() && !options_.drawn_cursor;
  if (own_cursor || final) {
    if (final) {
      if (shape_changed_) body += options_.shape_restore;
      shape_changed_ = false;
      cursor_shape_.reset();
    } else if (options_.cursor_shapes && !shapes_held_ &&
               cursor_shape_ != model.cursor_shape()) {
      // Blinking underline or blinking block, as a PC cursor blinks.
      body += model.cursor_shape() == CursorShape::kUnderline ? "\x1b[3 q"
                                                              : "\x1b[1 q";
      cursor_shape_ = model.cursor_shape();
      shape_changed_ = true;
    }
    if (cursor_visible_ != true) {
      body += "\x1b[?25h";
      cursor_visible_ = true;
    }
  }
  if (final) {
    body += "\x1b[0m";
    attr_.reset();
  }
}

std::uint8_t Renderer::MarkAt(int row, int column) const {
  return row == mark_row_ && column == mark_column_ ? mark_ : 0;
}

bool Renderer::RowShows(const TextScreen& model, int model_row,
                        int shown_row) const {
  for (int c = 1; c <= kColumns; ++c) {
    const Shown& have = shown_[shown_row - 1][c - 1];
    if (!have.known || have.mark || have.cell != model.cell(model_row, c))
      return false;
  }
  return true;
}

void Renderer::ScrollIfCheaper(std::string& out, const TextScreen& model) {
  // When the text window of the model has scrolled, scrolling rows 1 to 24
  // of the terminal by as much moves every row that is still right with a
  // few bytes, instead of writing them all again. Only whole rows that the
  // terminal shows exactly count.
  constexpr int kWindow = TextScreen::kWindowRows;
  if (!size_known_) return;  // the region could not be reset exactly
  int in_place = 0;
  for (int r = 1; r <= kWindow; ++r) in_place += RowShows(model, r, r);
  int best_shift = 0;
  int best_rows = in_place + 1;  // a scroll must win at least two rows
  for (int k = 1; k < kWindow; ++k) {
    int moved = 0;
    for (int r = 1; r + k <= kWindow; ++r) moved += RowShows(model, r, r + k);
    if (moved > best_rows) {
      best_rows = moved;
      best_shift = k;
    }
  }
  if (best_shift == 0) return;
  // A scrolling region of the window's rows (the whole screen of a 24-row
  // terminal), line feeds at its bottom, and the region reset. The rows that
  // come in are blank in whatever colours the terminal erases with, so they
  // count as unknown and are written.
  if (terminal_rows_ == kWindow) {
    out += "\x1b[24H";
    out.append(best_shift, '\n');
  } else {
    out += "\x1b[1;24r\x1b[24H";
    out.append(best_shift, '\n');
    // The whole screen again, by its size: some terminals take a bare
    // CSI r for the top margin only.
    out += "\x1b[1;" + std::to_string(terminal_rows_) + "r";
  }
  for (int r = 1; r <= kWindow; ++r) {
    if (r + best_shift <= kWindow) {
      shown_[r - 1] = shown_[r + best_shift - 1];
    } else {
      shown_[r - 1].fill(Shown{});
    }
  }
  // Setting or resetting the region homes the cursor on some terminals and
  // not others.
  cursor_row_ = 0;
  cursor_column_ = 0;
}

int Renderer::ErasableTail(const TextScreen& model, int row) const {
  // The end of the row that is one run of blanks in one attribute (not
  // blinking: erased cells do not blink), from its first cell that the
  // terminal does not show yet. Worth an erase only when several cells
  // change.
  constexpr int kNone = kColumns + 1;
  if (!options_.background_erase) return kNone;
  const ScreenCell blank = model.cell(row, kColumns);
  if (blank.ch != ' ' || (blank.attr & 0x80)) return kNone;
  int start = kColumns;
  while (start > 1 && model.cell(row, start - 1) == blank) --start;
  // The cell drawn as the cursor is written on its own.
  if (row == mark_row_ && start <= mark_column_) start = mark_column_ + 1;
  int changed = 0;
  int first_changed = kNone;
  for (int c = start; c <= kColumns; ++c) {
    const Shown& have = shown_[row - 1][c - 1];
    if (!have.known || have.mark || have.cell != blank) {
      ++changed;
      first_changed = std::min(first_changed, c);
    }
  }
  return changed >= 4 ? first_changed : kNone;
}

bool Renderer::Rewritable(int row, int from, int to) const {
  // Writing the cells the terminal already shows is a cursor motion too,
  // when they are in the colours the terminal is set to.
  if (!attr_) return false;
  for (int c = from; c < to; ++c) {
    const Shown& s = shown_[row - 1][c - 1];
    if (!s.known || s.mark || s.cell.attr != *attr_) return false;
  }
  return true;
}

void Renderer::MoveTo(std::string& out, int row, int column) {
  if (cursor_row_ == row && cursor_column_ == column) return;
  std::string best = Position(row, column);
  // The encoder's state after `best`, where it writes characters.
  std::optional<GlyphEncoder> best_glyphs;
  auto consider = [&best, &best_glyphs](std::string candidate) {
    if (candidate.size() < best.size()) {
      best = std::move(candidate);
      best_glyphs.reset();
    }
  };
  if (cursor_row_ != 0) {
    const int dr = row - cursor_row_;
    std::string vertical;
    if (dr > 0) vertical = Relative(dr, 'B');
    if (dr < 0) vertical = Relative(-dr, 'A');
    struct Start {
      std::string motion;
      int column;  // 0: unknown
    };
    Start starts[3] = {{vertical, cursor_column_}, {"\r" + vertical, 1}, {}};
    int count = 2;
    // CR LF never scrolls here: it leaves rows above `row`, and `row` is on
    // the terminal.
    if (dr >= 1 && dr <= 2) {
      std::string lines;
      for (int i = 0; i < dr; ++i) lines += "\r\n";
      starts[count++] = {lines, 1};
    }
    for (int i = 0; i < count; ++i) {
      const Start& s = starts[i];
      if (s.column == column) {
        consider(s.motion);
      } else if (s.column == 0) {
        consider(s.motion + ToColumn(column));
      } else if (column > s.column) {
        consider(s.motion + Relative(column - s.column, 'C'));
        if (Rewritable(row, s.column, column)) {
          std::string text = s.motion;
          GlyphEncoder glyphs = glyphs_;
          for (int c = s.column; c < column && text.size() < best.size(); ++c) {
            glyphs.Append(shown_[row - 1][c - 1].cell.ch, text);
          }
          if (text.size() < best.size()) {
            best = std::move(text);
            best_glyphs = glyphs;
          }
        }
      } else {
        const int back = s.column - column;
        if (back <= 4) consider(s.motion + std::string(back, '\b'));
        consider(s.motion + Relative(back, 'D'));
        consider(s.motion + ToColumn(column));
      }
    }
  }
  out += best;
  if (best_glyphs) glyphs_ = *best_glyphs;
  cursor_row_ = row;
  cursor_column_ = column;
}

void Renderer::SetAttribute(std::string& out, std::uint8_t attr) {
  if (attr_ == attr) return;
  std::string params;
  auto add = [&params](int code) {
    if (!params.empty()) params.push_back(';');
    AppendNumber(params, code);
  };
  if (!attr_) {
    // Unknown state: reset first, so that nothing the terminal had set
    // (bold, underline, reverse) stays on.
    add(0);
    add(ForegroundCode(attr));
    add(BackgroundCode(attr));
    if (attr & 0x80) add(5);
  } else {
    if (ForegroundCode(attr) != ForegroundCode(*attr_)) {
      // Some emulators show 90-97 as bold and keep the bold through a
      // later 30-37; normal intensity first makes a dark colour dark again.
      if (ForegroundCode(*attr_) >= 90 && ForegroundCode(attr) < 90) add(22);
      add(ForegroundCode(attr));
    }
    if (BackgroundCode(attr) != BackgroundCode(*attr_)) {
      add(BackgroundCode(attr));
    }
    if ((attr & 0x80) != (*attr_ & 0x80)) add(attr & 0x80 ? 5 : 25);
  }
  out += "\x1b[" + params + "m";
  attr_ = attr;
}

void Renderer::EmitCell(std::string& out, int row, int column, ScreenCell cell,
                        std::uint8_t mark) {
  MoveTo(out, row, column);
  SetAttribute(out, cell.attr);
  if (mark == kMarkUnderline) out += "\x1b[4m";
  if (mark == kMarkReverse) out += "\x1b[7m";
  glyphs_.Append(cell.ch, out);
  if (mark == kMarkUnderline) out += "\x1b[24m";
  if (mark == kMarkReverse) out += "\x1b[27m";
  shown_[row - 1][column - 1] = Shown{cell, true, mark};
  // In column 80 the terminal now waits to wrap: its column is not to be
  // trusted for relative motion until an absolute move or a CR.
  cursor_column_ = column < kColumns ? column + 1 : 0;
}

}  // namespace jumb
