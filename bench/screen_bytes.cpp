// Prints the bytes the renderer sends for the add-words database box: its
// first draw, its redraw for the next word, a ClearScreen that changes
// nothing, a one-cell change and k scattered changes, each with its ratio to
// a full repaint of the same screen. ncurses' bytes for the screens of a
// real session on each terminal type are printed beside the console's by
// bench_screen_bytes_vs_ncurses (built where ncursesw is installed). The
// console erases only on terminals known to erase in the background colour
// (tmux among them), and writes every blank that shows a change on GNU
// screen.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/renderer.h"
#include "console/terminal_io.h"
#include "console/text_screen.h"
#include "files/word_database.h"
#include "ops/add_words.h"

namespace {

using jumb::Renderer;
using jumb::TextScreen;

// A terminal that takes everything and reports nothing: the console runs on
// it only so that the program's own ShowDatabaseBox can draw into the model.
class SilentTerminal : public jumb::TerminalIo {
 public:
  bool InputIsTerminal() const override { return true; }
  bool OutputIsTerminal() const override { return true; }
  void Write(std::string_view) override {}
};

// The database box with `count` entries, drawn by the add-words dialogue's
// own code over what `s` shows.
void ShowDatabaseBox(TextScreen& s, int count) {
  jumb::Console console(std::make_unique<SilentTerminal>());
  console.Screen() = s;
  jumb::ShowDatabaseBox(console, count);
  s = console.Screen();
}

// The lines one word leaves on rows 10 to 16.
void OneWord(TextScreen& s) {
  s.Locate(10, 1);
  s.WriteAtCursor("Enter Word (0=Quit): ");
  s.WriteAtCursor("ABCDE");
  s.LineEnd();
  s.WriteLine("");
  s.TabToColumn(6);
  s.WriteText("Original Word : ");
  s.WriteLine("ABCDE");
  s.TabToColumn(6);
  s.WriteText("Scrambled Word: ");
  s.WriteLine("DBAEC");
  s.WriteLine("");
  s.WriteLine("");
  s.WriteAtCursor("Shall I Save It? <Y/n>: ");
  s.WriteAtCursor("Y");
  s.LineEnd();
}

// Bytes of a full repaint of `s`.
std::size_t FullRepaint(const TextScreen& s,
                        const jumb::TerminalFamily& family) {
  Renderer r(family);
  return r.Flush(s, 0).size();
}

void Report(const char* what, std::size_t bytes, std::size_t full) {
  std::printf("  %-44s %6zu bytes  %6.3f of a full repaint\n", what, bytes,
              static_cast<double>(bytes) / full);
}

void Run(const jumb::TerminalFamily& family) {
  std::printf("%s:\n", family.erases_in_background
                           ? "row ends erased (as on xterm, VTE, tmux and the "
                             "Linux console)"
                           : "every blank written (as on GNU screen)");
  TextScreen s;
  s.SetColours(15, 0);
  Renderer r(family);
  r.Resize(25, 80);

  // First draw: the box with count 0 and the progress line.
  ShowDatabaseBox(s, 0);
  s.Locate(10, 1);
  s.WriteLine("One Moment Please....");
  std::size_t bytes = r.Flush(s, 0).size();
  Report("first draw of the database box", bytes, FullRepaint(s, family));

  // The next word: the previous word's lines are on view, then the box is
  // drawn again with the new count.
  ShowDatabaseBox(s, 0);
  OneWord(s);
  r.Flush(s, 0);
  TextScreen again = s;
  Renderer r_again = r;
  ShowDatabaseBox(s, 1);
  bytes = r.Flush(s, 0).size();
  Report("redraw of the box for the next word", bytes, FullRepaint(s, family));
  // As the dialogue flushes it: box and word prompt in one frame.
  ShowDatabaseBox(again, 1);
  again.Locate(10, 1);
  again.WriteAtCursor("Enter Word (0=Quit): ");
  bytes = r_again.Flush(again, 0).size();
  Report("  the same with the next word prompt", bytes,
         FullRepaint(again, family));

  // A ClearScreen that changes nothing: only the cursor goes home.
  TextScreen blank;
  blank.SetColours(15, 0);
  blank.ClearScreen();
  blank.Locate(12, 30);
  Renderer rb(family);
  rb.Flush(blank, 0);
  blank.ClearScreen();
  bytes = rb.Flush(blank, 0).size();
  Report("ClearScreen that changes nothing", bytes, FullRepaint(blank, family));

  // One cell: the count goes from 1 to 2, the cursor stays after it.
  s.Locate(6, 62);
  s.WriteNumberField(2, 3);
  bytes = r.Flush(s, 0).size();
  Report("one-cell change", bytes, FullRepaint(s, family));

  // The text window scrolls by one row under a screen full of text.
  TextScreen full;
  full.SetColours(15, 0);
  for (int row = 1; row <= 24; ++row) {
    full.WriteText("Re-Write the puzzle Database............ " +
                   std::to_string(row));
    if (row < 24) full.LineEnd();
  }
  Renderer rf(family);
  rf.Resize(25, 80);
  rf.Flush(full, 0);
  full.WriteLine("");
  full.WriteText("Delete the .SCO File...............");
  bytes = rf.Flush(full, 0).size();
  Report("a line end on row 24 (the window scrolls)", bytes,
         FullRepaint(full, family));

  // k scattered cells of the lower screen.
  for (int k : {1, 10, 100}) {
    for (int i = 0; i < k; ++i) {
      s.SetCursor(11 + (i * 7) % 13, 1 + (i * 37) % 79);
      s.PutGlyph(static_cast<std::uint8_t>('a' + k % 26));
    }
    s.SetCursor(10, 22);
    bytes = r.Flush(s, 0).size();
    char what[64];
    std::snprintf(what, sizeof what, "%d scattered cells (%.1f bytes each)", k,
                  static_cast<double>(bytes) / k);
    Report(what, bytes, FullRepaint(s, family));
  }
}

}  // namespace

int main() {
  const jumb::TerminalFamily every_blank{};
  const jumb::TerminalFamily erasing{.erases_in_background = true};
  Run(every_blank);
  Run(erasing);
  return 0;
}
