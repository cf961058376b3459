#include "console/renderer.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

// The background and blink bits: all that shows of a blank's attribute.
constexpr std::uint8_t kBlankShows = 0xF0;

// A cell that shows nothing but its background.
bool IsBlank(std::uint8_t ch) { return ch == ' ' || ch == 0; }

// Bytes of a character written: one for ASCII, up to three in UTF-8.
int GlyphCost(std::uint8_t ch) { return ch < 0x80 ? 1 : 3; }

// The cost, in bytes, of reaching a changed cell that is not next to the
// previous one, as the planner counts it (a typical motion).
constexpr int kMotionCost = 4;
// The cost of an erase: its motion, an attribute change and the sequence.
constexpr int kEraseCost = kMotionCost + 5 + 3;

const TerminalFamily kUnknownFamily{};

}  // namespace

Renderer::Renderer(const TerminalFamily& family,
                   const TerminalQuestions* answers, GlyphEncoder glyphs)
    : family_(&family), answers_(answers) {
  mirror_.glyphs = std::move(glyphs);
  ForgetAll();
}

Renderer::Renderer() : Renderer(kUnknownFamily) {}

void Renderer::UseGlyphs(GlyphEncoder glyphs) {
  // Between frames the terminal is in its own set (EndText), so the new
  // encoder starts from the state the old one left.
  mirror_.glyphs = std::move(glyphs);
}

bool Renderer::ErasesInBackground() const {
  return family_->erases_in_background;
}

// A terminal that has reported its shape shows shapes whatever its name
// says, and gets that shape back.
bool Renderer::ShowsShapes() const {
  return family_->cursor_shapes ||
         (answers_ != nullptr && !answers_->shape_restore().empty());
}

// The answers decide what gives the user's shape back (a reset where the
// terminal's answer is the one it gives when nothing has set a shape);
// without them, the family's own.
std::string_view Renderer::ShapeRestore() const {
  if (answers_ != nullptr) return answers_->shape_restore();
  return family_->cursor_shapes ? family_->shape_restore : std::string_view();
}

void Renderer::Resize(int rows, int columns) {
  size_known_ = rows > 0 && columns > 0;
  terminal_rows_ = rows > 0 ? rows : TextScreen::kRows;
  terminal_columns_ = columns > 0 ? columns : kColumns;
  repaint_ = true;
}

void Renderer::ForgetAll() {
  for (auto& line : mirror_.cells) line.fill(Shown{});
  mirror_.stale = TextScreen::kAllRows;
  mirror_.exact = 0;
  mirror_.cursor_row = 0;
  mirror_.cursor_column = 0;
  mirror_.attr.reset();
}

std::string Renderer::Flush(const TextScreen& model, int bells, RowSet touched,
                            std::int64_t now_ms) {
  std::string out;
  Render(model, {.bells = bells, .touched = touched, .now_ms = now_ms}, out);
  return out;
}

std::string Renderer::Finish(const TextScreen& model, int bells, RowSet touched,
                             std::int64_t now_ms) {
  std::string out;
  Render(model,
         {.bells = bells, .touched = touched, .now_ms = now_ms, .last = true},
         out);
  return out;
}

void Renderer::Render(const TextScreen& model, const Frame& frame,
                      std::string& out) {
  mirror_.stale |= frame.touched;
  for (RowSet rows = frame.touched; rows != 0; rows &= rows - 1) {
    const int r = std::countr_zero(rows);
    const TextScreen::Span touched =
        frame.spans != nullptr ? (*frame.spans)[r] : TextScreen::Span{};
    TextScreen::Span& changed = mirror_.changed[r];
    changed.lo = std::min(changed.lo, touched.lo);
    changed.hi = std::max(changed.hi, touched.hi);
  }
  if (painted_rows() == 0) {
    TooSmallFrame(out, frame.last);
  } else {
    DrawFrame(out, model, frame);
  }
  if (frame.bells > 0) out.append(frame.bells, '\a');
}

// Too small for the screen: one line says so, once, and the model goes on
// unseen until a resize makes room.
void Renderer::TooSmallFrame(std::string& out, bool last) {
  if (!message_shown_) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    out += kTooSmallMessage.substr(
        0,
        std::min<std::size_t>(kTooSmallMessage.size(), terminal_columns_ - 1));
    message_shown_ = true;
    ForgetAll();
  }
  if (last) {
    if (mirror_.shape_changed) out += ShapeRestore();
    out += "\x1b[?25h\r\n";
  }
}

void Renderer::DrawFrame(std::string& out, const TextScreen& model,
                         const Frame& frame) {
  const bool larger =
      terminal_rows_ > painted_rows() || terminal_columns_ > kColumns;
  // Erasing whole areas (the screen before a repaint, the rest of the
  // screen below a row) in the colours of the blanks: only where the
  // terminal erases in the background colour and the erase covers no more
  // than the painted area.
  const bool can_clear = ErasesInBackground() && size_known_ && !larger;
  const bool cleared =
      (repaint_ || message_shown_) && StartRepaint(out, can_clear, larger);
  painted_once_ = true;

  // Hide the cursor before drawing, so that it does not travel visibly.
  // A cursor drawn as a cell keeps the terminal's own hidden.
  const bool own_cursor = model.cursor_visible() && !family_->drawn_cursor;
  if (!frame.last && !own_cursor && mirror_.cursor_visible != false) {
    out += "\x1b[?25l";
    mirror_.cursor_visible = false;
  }

  if (cleared) ClearToBlanks(out, model);
  Draw(out, model, frame, !cleared, can_clear && !cleared);
  mirror_.glyphs.EndText(out);
}

// Where the next frame is to write every cell (after a resize, or after
// the too-small message): forgets what the terminal shows and erases it
// where that is needed. Returns whether the frame is to clear to blanks
// instead (ClearToBlanks).
bool Renderer::StartRepaint(std::string& out, bool can_clear, bool larger) {
  if (!repaint_ && !message_shown_) return false;
  // Clearing first only matters for what lies outside the painted area (or
  // is left of an earlier layout): every painted cell is written again, in
  // its own colours.
  ForgetAll();
  const bool erase_first = painted_once_ || message_shown_ || larger;
  repaint_ = false;
  message_shown_ = false;
  if (can_clear) return true;
  if (erase_first) out += "\x1b[0m\x1b[2J";
  return false;
}

void Renderer::ClearToBlanks(std::string& out, const TextScreen& model) {
  // The background of most blanks (erased cells do not blink), in the
  // colours of the first blank found with it.
  std::array<int, 8> count{};
  std::array<std::uint8_t, 8> example{};
  for (int r = 1; r <= painted_rows(); ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const ScreenCell& cell = model.cell(r, c);
      if (!IsBlank(cell.ch) || (cell.attr & 0x80)) continue;
      const int bg = (cell.attr >> 4) & 7;
      if (count[bg]++ == 0) example[bg] = cell.attr;
    }
  }
  const auto most = std::max_element(count.begin(), count.end());
  const std::uint8_t attr =
      *most == 0 ? std::uint8_t{0x07} : example[most - count.begin()];
  SetAttribute(out, attr);
  out += "\x1b[2J";
  for (auto& line : mirror_.cells) line.fill(Shown{{' ', attr}, true});
  mirror_.stale = TextScreen::kAllRows;
  mirror_.exact = 0;
}

void Renderer::Draw(std::string& out, const TextScreen& model,
                    const Frame& frame, bool scroll, bool may_erase_below) {
  const int rows = painted_rows();
  PlaceMark(model, frame.last);
  if (scroll) ScrollIfCheaper(out, model);
  const EraseBelow erase =
      may_erase_below ? PlanEraseBelow(model) : EraseBelow{};
  const RowSet painted = (TextScreen::RowBit(rows) << 1) - 1;
  // The stale rows from the top (an erase below makes the rows under it
  // stale as it goes).
  for (int r = 1; r <= rows; ++r) {
    const RowSet below = mirror_.stale & painted & ~(TextScreen::RowBit(r) - 1);
    if (below == 0) break;
    r = std::countr_zero(below) + 1;
    if (r == erase.row) {
      DrawRow(out, model, r, erase.column);
      EraseRestOfScreen(out, erase);
    }
    DrawRow(out, model, r);
  }
  mirror_.stale &= ~painted;
  mirror_.marked_row = mark_ != 0 ? mark_row_ : 0;
  mirror_.marked_column = mark_column_;
  MoveTo(out, std::min(model.row(), rows), std::min(model.column(), kColumns));
  DrawCursor(out, model, frame);
  if (frame.last) {
    out += "\x1b[0m";
    mirror_.attr.reset();
  }
}

// The cell that stands for the cursor where it is drawn as a cell; the row
// marked last time and the one marked now are drawn again. Where the
// terminal's own cursor shows, its cell: terminals draw the cursor in the
// cell's foreground colour (as the PC does), so there a blank's foreground
// shows, and the cursor's row is compared again whenever it shows (in the
// last frame, always).
void Renderer::PlaceMark(const TextScreen& model, bool last) {
  mark_ = 0;
  mark_row_ = 0;
  mark_column_ = 0;
  cursor_cell_row_ = 0;
  cursor_cell_column_ = 0;
  // The last frame shows the terminal's cursor whatever the model says.
  if (last || (!family_->drawn_cursor && model.cursor_visible())) {
    cursor_cell_row_ = std::min(model.row(), painted_rows());
    cursor_cell_column_ = std::min(model.column(), kColumns);
    mirror_.stale |= TextScreen::RowBit(cursor_cell_row_);
  }
  if (family_->drawn_cursor && model.cursor_visible() && !last) {
    mark_ = model.cursor_shape() == CursorShape::kUnderline ? kMarkUnderline
                                                            : kMarkReverse;
    mark_row_ = std::min(model.row(), painted_rows());
    mark_column_ = std::min(model.column(), kColumns);
  }
  if (mirror_.marked_row != 0)
    mirror_.stale |= TextScreen::RowBit(mirror_.marked_row);
  if (mark_ != 0) mirror_.stale |= TextScreen::RowBit(mark_row_);
}

// Where erasing the rest of the screen saves bytes: from the start of a
// changed row's blank end, when the rows below are cheaper to draw over
// blanks of that background than over what the terminal shows. The costs
// are the planner's estimate (RowCost), counted in one pass from the last
// row up.
Renderer::EraseBelow Renderer::PlanEraseBelow(const TextScreen& model) const {
  const int rows = painted_rows();
  const RowSet painted = (TextScreen::RowBit(rows) << 1) - 1;
  // With one changed row the rows below show the model already: an erase
  // below could only cost them.
  const RowSet stale = mirror_.stale & painted;
  if ((stale & (stale - 1)) == 0) return {};
  // keep[r]: rows r.. drawn over what the terminal shows.
  std::array<int, TextScreen::kRows + 2> keep{};
  for (int r = rows; r >= 1; --r) {
    keep[r] = keep[r + 1] + ((stale & TextScreen::RowBit(r))
                                 ? RowCost(model, r, 1, std::nullopt)
                                 : 0);
  }
  // over[b][r]: rows r.. drawn over blanks of background b, counted once a
  // candidate needs them.
  std::array<std::array<int, TextScreen::kRows + 2>, 8> over{};
  std::array<bool, 8> counted{};
  EraseBelow best;
  int best_saving = 0;
  for (int r = 1; r <= rows; ++r) {
    if (!(stale & TextScreen::RowBit(r))) continue;
    const int start = BlankTailStart(model, r);
    if (start > kColumns) continue;
    // The blanks' own colours, not blinking (erased cells do not).
    const std::uint8_t blank = model.cell(r, kColumns).attr & 0x7F;
    const int bg = blank >> 4;
    if (!counted[bg]) {
      counted[bg] = true;
      for (int k = rows; k >= 1; --k)
        over[bg][k] = over[bg][k + 1] + RowCost(model, k, 1, blank & 0x70);
    }
    const int head = start > 1 ? RowCost(model, r, 1, std::nullopt) -
                                     RowCost(model, r, start, std::nullopt)
                               : 0;
    const int erase = head + kEraseCost +
                      RowCost(model, r, start, blank & 0x70) + over[bg][r + 1];
    if (keep[r] - erase > best_saving) {
      best_saving = keep[r] - erase;
      best = {r, start, blank};
    }
  }
  return best;
}

// The planner's estimate of the bytes that draw the cells `from`.. of `row`
// over what the terminal shows, or over blanks of attribute `erased` (the
// background bits): each changed cell's glyph, a motion for each gap (or
// the cells of a short gap rewritten), and an erase of the blank end where
// the terminal has it and that is cheaper.
int Renderer::RowCost(const TextScreen& model, int row, int from,
                      std::optional<std::uint8_t> erased) const {
  const int tail =
      ErasesInBackground() ? BlankTailStart(model, row) : kColumns + 1;
  const auto& shown = mirror_.cells[row - 1];
  int cost = 0;
  int tail_cost = 0;
  int gap = -1;  // unchanged cells since the last changed one; -1: none yet
  for (int c = from; c <= kColumns; ++c) {
    const ScreenCell& want = model.cell(row, c);
    const std::uint8_t mark = MarkAt(row, c);
    const bool same =
        erased ? mark == 0 && !AtCursor(row, c) && IsBlank(want.ch) &&
                     (want.attr & kBlankShows) == *erased
               : Looks(shown[c - 1], want, mark, AtCursor(row, c));
    if (same) {
      if (gap >= 0) ++gap;
      continue;
    }
    const int step = (gap < 0 ? kMotionCost : std::min(gap, kMotionCost)) +
                     GlyphCost(want.ch);
    (c >= tail ? tail_cost : cost) += step;
    gap = 0;
  }
  return cost + std::min(tail_cost, tail <= kColumns ? kEraseCost : tail_cost);
}

// The first column of the blank end of `row` in the model: one run of
// blanks of one background, not blinking (erased cells do not blink), that
// holds no cell drawn as the cursor. kColumns + 1 when the row ends in
// anything else.
int Renderer::BlankTailStart(const TextScreen& model, int row) const {
  constexpr int kNone = kColumns + 1;
  const ScreenCell& last = model.cell(row, kColumns);
  if (!IsBlank(last.ch) || (last.attr & 0x80)) return kNone;
  const std::uint8_t shows = last.attr & kBlankShows;
  int start = kColumns;
  while (start > 1 && IsBlank(model.cell(row, start - 1).ch) &&
         (model.cell(row, start - 1).attr & kBlankShows) == shows)
    --start;
  if (row == mark_row_ && start <= mark_column_) start = mark_column_ + 1;
  if (row == cursor_cell_row_ && start <= cursor_cell_column_)
    start = cursor_cell_column_ + 1;
  return start;
}

// The cells of `row` left of `limit` that the terminal does not show yet,
// and (without a limit) its blank end by one erase where that is worth it.
void Renderer::DrawRow(std::string& out, const TextScreen& model, int row,
                       int limit) {
  // Only the columns lo..hi can look different from what the terminal
  // shows; a whole row is drawn exactly.
  int lo = 1;
  int hi = kColumns;
  const bool was_exact = (mirror_.exact & TextScreen::RowBit(row)) != 0;
  if (limit > kColumns && !ChangedSinceDrawn(model, row, lo, hi)) return;
  // (An erase is worth it only where several cells change.)
  const int tail = limit <= kColumns ? limit
                   : hi - lo < 3     ? kColumns + 1
                                     : ErasableTail(model, row, lo, hi);
  auto& shown = mirror_.cells[row - 1];
  for (int c = lo; c < tail && c <= hi; ++c) {
    const ScreenCell& want = model.cell(row, c);
    const std::uint8_t mark = MarkAt(row, c);
    const bool at_cursor = AtCursor(row, c);
    if (Looks(shown[c - 1], want, mark, at_cursor)) continue;
    ScreenCell cell = want;
    if (mark == 0 && !at_cursor && IsBlank(want.ch)) {
      const ScreenCell* next = nullptr;
      for (int k = c + 1; k <= kColumns && next == nullptr; ++k) {
        if (!IsBlank(model.cell(row, k).ch)) next = &model.cell(row, k);
      }
      cell.attr = BlankAttribute(want.attr, next);
    }
    EmitCell(out, row, c, cell, mark);
  }
  if (limit > kColumns && tail <= kColumns) {
    MoveTo(out, row, tail);
    SetAttribute(out, BlankAttribute(model.cell(row, kColumns).attr & 0x7F));
    out += "\x1b[K";
    for (int c = tail; c <= kColumns; ++c)
      shown[c - 1] = Shown{{' ', *mirror_.attr}, true};
  }
  if (limit > kColumns) {
    // A row drawn exactly before differs from the model in lo..hi only.
    const int from = was_exact ? lo : 1;
    const int to = was_exact ? hi : kColumns;
    std::copy(&model.cell(row, from), &model.cell(row, to) + 1,
              mirror_.drawn_rows[row - 1].begin() + (from - 1));
    mirror_.exact |= TextScreen::RowBit(row);
    mirror_.changed[row - 1] = {kColumns + 1, 0};
  }
}

// Narrows lo..hi to the columns of `row` that may look different from what
// the terminal shows: where the model changed since the row was drawn
// exactly (looked for only among the columns touched since), and the cells
// marked as the cursor then and now. False when none may.
bool Renderer::ChangedSinceDrawn(const TextScreen& model, int row, int& lo,
                                 int& hi) const {
  if (!(mirror_.exact & TextScreen::RowBit(row))) return true;
  // Looked for only within the columns touched since it was drawn: a few
  // cells (a key's echo) one by one, more four cells at a time.
  static_assert(sizeof(ScreenCell) == 2 && kColumns % 4 == 0);
  const ScreenCell* n = &model.cell(row, 1);
  const ScreenCell* w = mirror_.drawn_rows[row - 1].data();
  const TextScreen::Span& touched = mirror_.changed[row - 1];
  lo = kColumns + 1;
  hi = 0;
  if (touched.hi - touched.lo < 8) {
    for (int c = touched.lo; c <= touched.hi; ++c) {
      if (n[c - 1] == w[c - 1]) continue;
      lo = std::min(lo, c);
      hi = c;
    }
  } else {
    const auto* now = reinterpret_cast<const unsigned char*>(n);
    const auto* was = reinterpret_cast<const unsigned char*>(w);
    auto differs = [now, was](int word) {
      std::uint64_t a;
      std::uint64_t b;
      std::memcpy(&a, now + 8 * word, 8);
      std::memcpy(&b, was + 8 * word, 8);
      return a != b;
    };
    int first = (touched.lo - 1) / 4;
    int last = (touched.hi - 1) / 4;
    while (first <= last && !differs(first)) ++first;
    if (first <= last) {
      while (!differs(last)) --last;
      lo = 4 * first + 1;
      while (n[lo - 1] == w[lo - 1]) ++lo;
      hi = 4 * last + 4;
      while (n[hi - 1] == w[hi - 1]) --hi;
    }
  }
  auto include = [&lo, &hi](int column) {
    lo = std::min(lo, column);
    hi = std::max(hi, column);
  };
  if (mark_ != 0 && row == mark_row_) include(mark_column_);
  if (row == cursor_cell_row_) include(cursor_cell_column_);
  if (mirror_.marked_row == row) include(mirror_.marked_column);
  return lo <= hi;
}

// ED from the planned cell: the rest of its row and every row below become
// blanks of the planned background, and are compared again.
void Renderer::EraseRestOfScreen(std::string& out, const EraseBelow& erase) {
  MoveTo(out, erase.row, erase.column);
  SetAttribute(out, BlankAttribute(erase.blank));
  out += "\x1b[J";
  const Shown blank{{' ', *mirror_.attr}, true};
  for (int c = erase.column; c <= kColumns; ++c)
    mirror_.cells[erase.row - 1][c - 1] = blank;
  for (int r = erase.row + 1; r <= painted_rows(); ++r) {
    mirror_.cells[r - 1].fill(blank);
    mirror_.stale |= TextScreen::RowBit(r);
  }
  mirror_.exact &= TextScreen::RowBit(erase.row) - 1;
}

// The terminal's own cursor: its shape and visibility where the model shows
// it, the user's shape given back in the last frame.
void Renderer::DrawCursor(std::string& out, const TextScreen& model,
                          const Frame& frame) {
  const bool held =
      answers_ != nullptr && answers_->ShapeQuestionDue(frame.now_ms);
  if (frame.last) {
    if (mirror_.shape_changed) out += ShapeRestore();
    mirror_.shape_changed = false;
    mirror_.cursor_shape.reset();
  } else if (model.cursor_visible() && ShowsShapes() && !held &&
             mirror_.cursor_shape != model.cursor_shape()) {
    // Blinking underline or blinking block, as a PC cursor blinks. The
    // shape follows the mode also behind a drawn cursor where the terminal
    // shows shapes (mlterm): one rule for every terminal with shapes.
    out += model.cursor_shape() == CursorShape::kUnderline ? "\x1b[3 q"
                                                           : "\x1b[1 q";
    mirror_.cursor_shape = model.cursor_shape();
    mirror_.shape_changed = true;
  }
  const bool own_cursor = model.cursor_visible() && !family_->drawn_cursor;
  if (!own_cursor && !frame.last) return;
  if (mirror_.cursor_visible != true) {
    out += "\x1b[?25h";
    mirror_.cursor_visible = true;
  }
}

std::uint8_t Renderer::MarkAt(int row, int column) const {
  return row == mark_row_ && column == mark_column_ ? mark_ : 0;
}

// Whether the terminal's cell shows what the model's cell with `mark` is to
// show. Two blanks without a mark look alike when their background and
// blink are the same, whatever their foreground, unless the cursor is on
// them (`at_cursor`).
bool Renderer::Looks(const Shown& have, const ScreenCell& want,
                     std::uint8_t mark, bool at_cursor) const {
  if (!have.known || have.mark != mark) return false;
  if (mark == 0 && !at_cursor && IsBlank(want.ch) && IsBlank(have.cell.ch))
    return (have.cell.attr & kBlankShows) == (want.attr & kBlankShows);
  return have.cell == want;
}

bool Renderer::RowShows(const TextScreen& model, int model_row,
                        int shown_row) const {
  for (int c = 1; c <= kColumns; ++c) {
    if (!Looks(mirror_.cells[shown_row - 1][c - 1], model.cell(model_row, c),
               0))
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
  // Every row that is not stale shows the model already and counts once
  // either way: a scroll can only win through stale rows. With s of them at
  // least 24 - s rows are in place, and a scroll must move more than
  // 25 - s rows, which a shift of one moves only for s of 3 or more (a
  // key's echo touches one row or two, and is never compared further).
  const RowSet stale_window = mirror_.stale & kWindowRows;
  if (std::popcount(stale_window) < 3) return;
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
  mirror_.exact &= ~kWindowRows;
  // Setting or resetting the region homes the cursor on some terminals and
  // not others.
  mirror_.cursor_row = 0;
  mirror_.cursor_column = 0;
}

int Renderer::ErasableTail(const TextScreen& model, int row, int lo,
                           int hi) const {
  // The blank end of the row from its first cell that the terminal does not
  // show yet (all of them in lo..hi). Worth an erase only when several
  // cells change.
  constexpr int kNone = kColumns + 1;
  if (!ErasesInBackground() || hi - lo < 3) return kNone;
  const int start = BlankTailStart(model, row);
  int changed = 0;
  int first_changed = kNone;
  for (int c = std::max(start, lo); c <= hi; ++c) {
    if (!Looks(mirror_.cells[row - 1][c - 1], model.cell(row, c), 0)) {
      ++changed;
      first_changed = std::min(first_changed, c);
    }
  }
  return changed >= 4 ? first_changed : kNone;
}

bool Renderer::Rewritable(int row, int from, int to) const {
  // Writing the cells the terminal already shows is a cursor motion too,
  // when they look the same in the colours the terminal is set to.
  if (!mirror_.attr) return false;
  for (int c = from; c < to; ++c) {
    const Shown& s = mirror_.cells[row - 1][c - 1];
    if (!Looks(s, {s.cell.ch, *mirror_.attr}, 0, AtCursor(row, c)))
      return false;
  }
  return true;
}

// The cheapest bytes from the terminal's cursor to (row, column): an
// absolute position, or one of the ways to the row (MotionStarts) followed
// by a way along it (ConsiderFrom), whichever is shortest; the first found
// of equal length.
void Renderer::MoveCursor(std::string& out, int row, int column) {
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

// The attribute a blank of attribute `blank` is written (or erased) in: the
// terminal's own where it shows the blank the same, so that no colour
// changes for it; otherwise with the foreground of `next`, the next cell
// the row shows that is not blank (0: none), so that one change serves it
// too, or else the terminal's foreground.
std::uint8_t Renderer::BlankAttribute(std::uint8_t blank,
                                      const ScreenCell* next) const {
  if (!mirror_.attr) return blank;
  const std::uint8_t fg =
      next != nullptr ? next->attr & 0x0F : *mirror_.attr & 0x0F;
  if ((*mirror_.attr & kBlankShows) == (blank & kBlankShows))
    return *mirror_.attr;
  return static_cast<std::uint8_t>(fg | (blank & kBlankShows));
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
