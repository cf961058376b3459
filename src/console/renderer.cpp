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

Renderer::Renderer(Options options) : options_(std::move(options)) {
  mirror_.glyphs = options_.glyphs;
  ForgetAll();
}

void Renderer::UseGlyphs(GlyphEncoder glyphs) {
  // Between frames the terminal is in its own set (EndText), so the new
  // encoder starts from the state the old one left.
  mirror_.glyphs = std::move(glyphs);
}

void Renderer::Resize(int rows, int columns) {
  size_known_ = rows > 0 && columns > 0;
  terminal_rows_ = rows > 0 ? rows : TextScreen::kRows;
  terminal_columns_ = columns > 0 ? columns : kColumns;
  repaint_ = true;
}

int Renderer::painted_rows() const {
  if (terminal_columns_ < kColumns || terminal_rows_ < TextScreen::kWindowRows)
    return 0;
  return std::min(terminal_rows_, static_cast<int>(TextScreen::kRows));
}

void Renderer::ForgetAll() {
  for (auto& line : mirror_.cells) line.fill(Shown{});
  mirror_.stale = TextScreen::kAllRows;
  mirror_.cursor_row = 0;
  mirror_.cursor_column = 0;
  mirror_.attr.reset();
}

std::string Renderer::Flush(const TextScreen& model, int bells,
                            RowSet touched) {
  return Render(model, bells, touched, false);
}

std::string Renderer::Finish(const TextScreen& model, int bells,
                             RowSet touched) {
  return Render(model, bells, touched, true);
}

std::string Renderer::Render(const TextScreen& model, int bells, RowSet touched,
                             bool final) {
  mirror_.stale |= touched;
  std::string out =
      painted_rows() == 0 ? TooSmallFrame(final) : Frame(model, final);
  out.append(bells, '\a');
  return out;
}

// Too small for the screen: one line says so, once, and the model goes on
// unseen until a resize makes room.
std::string Renderer::TooSmallFrame(bool final) {
  std::string out;
  if (!message_shown_) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    out += kTooSmallMessage.substr(
        0,
        std::min<std::size_t>(kTooSmallMessage.size(), terminal_columns_ - 1));
    message_shown_ = true;
    ForgetAll();
  }
  if (final) {
    if (mirror_.shape_changed) out += options_.shape_restore;
    out += "\x1b[?25h\r\n";
  }
  return out;
}

std::string Renderer::Frame(const TextScreen& model, bool final) {
  std::string body;
  const bool larger =
      terminal_rows_ > painted_rows() || terminal_columns_ > kColumns;
  // Erasing the whole screen in the colours of most blanks, then writing
  // only what is not blank: only where the terminal erases in the
  // background colour and the erase covers no more than the painted area.
  const bool can_clear = options_.background_erase && size_known_ && !larger;
  const bool cleared = StartRepaint(body, can_clear, larger);
  painted_once_ = true;

  // Hide the cursor before drawing, so that it does not travel visibly.
  // A cursor drawn as a cell keeps the terminal's own hidden.
  const bool own_cursor = model.cursor_visible() && !options_.drawn_cursor;
  if (!final && !own_cursor && mirror_.cursor_visible != false) {
    body += "\x1b[?25l";
    mirror_.cursor_visible = false;
  }

  if (cleared) {
    ClearToBlanks(body, model);
    Draw(body, model, final, false);
  } else if (can_clear && ChangedCells(model) >= kColumns) {
    DrawShorterWay(body, model, final);
  } else {
    Draw(body, model, final, true);
  }
  mirror_.glyphs.EndText(body);
  return body;
}

// Where the next frame is to write every cell (after a resize, or after
// the too-small message): forgets what the terminal shows and erases it
// where that is needed. Returns whether the frame is to clear to blanks
// instead (ClearToBlanks).
bool Renderer::StartRepaint(std::string& body, bool can_clear, bool larger) {
  if (!repaint_ && !message_shown_) return false;
  // Clearing first only matters for what lies outside the painted area (or
  // is left of an earlier layout): every painted cell is written again, in
  // its own colours.
  ForgetAll();
  const bool erase_first = painted_once_ || message_shown_ || larger;
  repaint_ = false;
  message_shown_ = false;
  if (can_clear) return true;
  if (erase_first) body += "\x1b[0m\x1b[2J";
  return false;
}

// A frame that changes much of the screen: drawn both ways, over what is
// on the terminal and after clearing it to blanks, and the shorter kept.
void Renderer::DrawShorterWay(std::string& body, const TextScreen& model,
                              bool final) {
  const Mirror before = mirror_;
  std::string cleared_body = body;
  ClearToBlanks(cleared_body, model);
  Draw(cleared_body, model, final, false);
  Mirror cleared = std::move(mirror_);
  mirror_ = before;
  Draw(body, model, final, true);
  if (cleared_body.size() < body.size()) {
    mirror_ = std::move(cleared);
    body = std::move(cleared_body);
  }
}

int Renderer::ChangedCells(const TextScreen& model) const {
  int changed = 0;
  for (int r = 1; r <= painted_rows(); ++r) {
    if (!(mirror_.stale & TextScreen::RowBit(r))) continue;
    for (int c = 1; c <= kColumns; ++c) {
      const Shown& have = mirror_.cells[r - 1][c - 1];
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
  for (auto& line : mirror_.cells) line.fill(Shown{blank, true});
  mirror_.stale = TextScreen::kAllRows;
}

void Renderer::Draw(std::string& body, const TextScreen& model, bool final,
                    bool scroll) {
  const int rows = painted_rows();
  PlaceMark(model, final);
  if (scroll) ScrollIfCheaper(body, model);
  for (int r = 1; r <= rows; ++r) {
    if (mirror_.stale & TextScreen::RowBit(r)) DrawRow(body, model, r);
  }
  mirror_.stale &= ~((TextScreen::RowBit(rows) << 1) - 1);
  mirror_.marked_row = mark_ != 0 ? mark_row_ : 0;
  MoveTo(body, std::min(model.row(), rows), std::min(model.column(), kColumns));
  DrawCursor(body, model, final);
  if (final) {
    body += "\x1b[0m";
    mirror_.attr.reset();
  }
}

// The cell that stands for the cursor where it is drawn as a cell; the row
// marked last time and the one marked now are drawn again.
void Renderer::PlaceMark(const TextScreen& model, bool final) {
  mark_ = 0;
  mark_row_ = 0;
  mark_column_ = 0;
  if (options_.drawn_cursor && model.cursor_visible() && !final) {
    mark_ = model.cursor_shape() == CursorShape::kUnderline ? kMarkUnderline
                                                            : kMarkReverse;
    mark_row_ = std::min(model.row(), painted_rows());
    mark_column_ = std::min(model.column(), kColumns);
  }
  if (mirror_.marked_row != 0)
    mirror_.stale |= TextScreen::RowBit(mirror_.marked_row);
  if (mark_ != 0) mirror_.stale |= TextScreen::RowBit(mark_row_);
}

// The cells of `row` that the terminal does not show yet, and its blank
// end by one erase where that is worth it.
void Renderer::DrawRow(std::string& body, const TextScreen& model, int row) {
  const int tail = ErasableTail(model, row);
  auto& shown = mirror_.cells[row - 1];
  for (int c = 1; c < tail; ++c) {
    const ScreenCell& want = model.cell(row, c);
    const std::uint8_t mark = MarkAt(row, c);
    const Shown& have = shown[c - 1];
    if (!have.known || have.cell != want || have.mark != mark)
      EmitCell(body, row, c, want, mark);
  }
  if (tail <= kColumns) {
    const ScreenCell blank = model.cell(row, kColumns);
    MoveTo(body, row, tail);
    SetAttribute(body, blank.attr);
    body += "\x1b[K";
    for (int c = tail; c <= kColumns; ++c) shown[c - 1] = Shown{blank, true};
  }
}

// The terminal's own cursor: its shape and visibility where the model shows
// it, the user's shape given back in the last frame.
void Renderer::DrawCursor(std::string& body, const TextScreen& model,
                          bool final) {
  if (final) {
    if (mirror_.shape_changed) body += options_.shape_restore;
    mirror_.shape_changed = false;
    mirror_.cursor_shape.reset();
  } else if (model.cursor_visible() && options_.cursor_shapes &&
             !shapes_held_ && mirror_.cursor_shape != model.cursor_shape()) {
    // Blinking underline or blinking block, as a PC cursor blinks. The
    // shape follows the mode also behind a drawn cursor where the terminal
    // shows shapes (mlterm): one rule for every terminal with shapes.
    body += model.cursor_shape() == CursorShape::kUnderline ? "\x1b[3 q"
                                                            : "\x1b[1 q";
    mirror_.cursor_shape = model.cursor_shape();
    mirror_.shape_changed = true;
  }
  const bool own_cursor = model.cursor_visible() && !options_.drawn_cursor;
  if (!own_cursor && !final) return;
  if (mirror_.cursor_visible != true) {
    body += "\x1b[?25h";
    mirror_.cursor_visible = true;
  }
}

std::uint8_t Renderer::MarkAt(int row, int column) const {
  return row == mark_row_ && column == mark_column_ ? mark_ : 0;
}

bool Renderer::RowShows(const TextScreen& model, int model_row,
                        int shown_row) const {
  for (int c = 1; c <= kColumns; ++c) {
    const Shown& have = mirror_.cells[shown_row - 1][c - 1];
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
  constexpr RowSet kWindowRows =
      TextScreen::kAllRows & ~TextScreen::RowBit(TextScreen::kRows);
  if (!size_known_) return;  // the region could not be reset exactly
  int in_place = 0;
  for (int r = 1; r <= kWindow; ++r) {
    in_place +=
        !(mirror_.stale & TextScreen::RowBit(r)) || RowShows(model, r, r);
  }
  int best_shift = 0;
  int best_rows = in_place + 1;  // a scroll must win at least two rows
  // A shift by k can move at most kWindow - k rows: once that is not more
  // than the best so far, no larger shift can win.
  for (int k = 1; k < kWindow && kWindow - k > best_rows; ++k) {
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
      mirror_.cells[r - 1] = mirror_.cells[r + best_shift - 1];
    } else {
      mirror_.cells[r - 1].fill(Shown{});
    }
  }
  mirror_.stale |= kWindowRows;
  // Setting or resetting the region homes the cursor on some terminals and
  // not others.
  mirror_.cursor_row = 0;
  mirror_.cursor_column = 0;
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
    const Shown& have = mirror_.cells[row - 1][c - 1];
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
  if (!mirror_.attr) return false;
  for (int c = from; c < to; ++c) {
    const Shown& s = mirror_.cells[row - 1][c - 1];
    if (!s.known || s.mark || s.cell.attr != *mirror_.attr) return false;
  }
  return true;
}

// The cheapest bytes from the terminal's cursor to (row, column): an
// absolute position, or one of the ways to the row (MotionStarts) followed
// by a way along it (ConsiderFrom), whichever is shortest; the first found
// of equal length.
void Renderer::MoveTo(std::string& out, int row, int column) {
  if (mirror_.cursor_row == row && mirror_.cursor_column == column) return;
  Motion best{Position(row, column), std::nullopt};
  std::array<MotionStart, 3> starts;
  const int count = MotionStarts(row, starts);
  for (int i = 0; i < count; ++i) ConsiderFrom(starts[i], row, column, best);
  out += best.bytes;
  if (best.glyphs) mirror_.glyphs = *best.glyphs;
  mirror_.cursor_row = row;
  mirror_.cursor_column = column;
}

// The ways to `row` from the cursor's row (none while that is unknown): up
// or down in the column the cursor is in, the same after a CR, and CR LF
// once or twice.
int Renderer::MotionStarts(int row, std::array<MotionStart, 3>& starts) const {
  if (mirror_.cursor_row == 0) return 0;
  const int dr = row - mirror_.cursor_row;
  std::string vertical;
  if (dr > 0) vertical = Relative(dr, 'B');
  if (dr < 0) vertical = Relative(-dr, 'A');
  starts[0] = {vertical, mirror_.cursor_column};
  starts[1] = {"\r" + vertical, 1};
  // CR LF never scrolls here: it leaves rows above `row`, and `row` is on
  // the terminal.
  if (dr < 1 || dr > 2) return 2;
  std::string lines;
  for (int i = 0; i < dr; ++i) lines += "\r\n";
  starts[2] = {lines, 1};
  return 3;
}

// Keeps in `best` the shorter of it and the ways along the row from
// `start` to `column`.
void Renderer::ConsiderFrom(const MotionStart& start, int row, int column,
                            Motion& best) const {
  auto consider = [&best](std::string candidate) {
    if (candidate.size() < best.bytes.size())
      best = {std::move(candidate), std::nullopt};
  };
  if (start.column == column) {
    consider(start.motion);
  } else if (start.column == 0) {
    consider(start.motion + ToColumn(column));
  } else if (column > start.column) {
    consider(start.motion + Relative(column - start.column, 'C'));
    ConsiderRewriting(start, row, column, best);
  } else {
    const int back = start.column - column;
    if (back <= 4) consider(start.motion + std::string(back, '\b'));
    consider(start.motion + Relative(back, 'D'));
    consider(start.motion + ToColumn(column));
  }
}

// Forward over cells the terminal shows in its current colours: writing
// them again moves the cursor too, and may be shorter than any motion.
void Renderer::ConsiderRewriting(const MotionStart& start, int row, int column,
                                 Motion& best) const {
  if (!Rewritable(row, start.column, column)) return;
  const auto& shown = mirror_.cells[row - 1];
  std::string text = start.motion;
  GlyphEncoder glyphs = mirror_.glyphs;
  for (int c = start.column; c < column && text.size() < best.bytes.size(); ++c)
    glyphs.Append(shown[c - 1].cell.ch, text);
  if (text.size() < best.bytes.size()) best = {std::move(text), glyphs};
}

void Renderer::SetAttribute(std::string& out, std::uint8_t attr) {
  if (mirror_.attr == attr) return;
  std::string params;
  auto add = [&params](int code) {
    if (!params.empty()) params.push_back(';');
    AppendNumber(params, code);
  };
  if (!mirror_.attr) {
    // Unknown state: reset first, so that nothing the terminal had set
    // (bold, underline, reverse) stays on.
    add(0);
    add(ForegroundCode(attr));
    add(BackgroundCode(attr));
    if (attr & 0x80) add(5);
  } else {
    const std::uint8_t was = *mirror_.attr;
    if (ForegroundCode(attr) != ForegroundCode(was)) {
      // Some emulators show 90-97 as bold and keep the bold through a
      // later 30-37; normal intensity first makes a dark colour dark again.
      if (ForegroundCode(was) >= 90 && ForegroundCode(attr) < 90) add(22);
      add(ForegroundCode(attr));
    }
    if (BackgroundCode(attr) != BackgroundCode(was)) {
      add(BackgroundCode(attr));
    }
    if ((attr & 0x80) != (was & 0x80)) add(attr & 0x80 ? 5 : 25);
  }
  out += "\x1b[" + params + "m";
  mirror_.attr = attr;
}

void Renderer::EmitCell(std::string& out, int row, int column, ScreenCell cell,
                        std::uint8_t mark) {
  MoveTo(out, row, column);
  SetAttribute(out, cell.attr);
  if (mark == kMarkUnderline) out += "\x1b[4m";
  if (mark == kMarkReverse) out += "\x1b[7m";
  mirror_.glyphs.Append(cell.ch, out);
  if (mark == kMarkUnderline) out += "\x1b[24m";
  if (mark == kMarkReverse) out += "\x1b[27m";
  mirror_.cells[row - 1][column - 1] = Shown{cell, true, mark};
  // In column 80 the terminal now waits to wrap: its column is not to be
  // trusted for relative motion until an absolute move or a CR.
  mirror_.cursor_column = column < kColumns ? column + 1 : 0;
}

}  // namespace jumb
