// Prints the bytes the renderer sends for the add-words database box: its
// first draw, its redraw for the next word, a ClearScreen that changes
// nothing, a one-cell change and k scattered changes, each with its ratio to
// a full repaint of the same screen. For comparison, ncurses (xterm-256color)
// sends 1075 bytes for the first draw, 62 for the next-word redraw and about
// 42 for a one-cell change; ncurses clears with erase sequences, relying on
// the terminal's background-colour erase, which this renderer does not.
#include <cstdio>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "console/renderer.h"
#include "console/text_screen.h"

namespace {

using jumb::Renderer;
using jumb::TextScreen;

// UTF-8 text of the box as it shows, back to code page 437 bytes.
std::string Cp437(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char b = utf8[i];
    char32_t cp = b;
    int length = 1;
    if (b >= 0xF0) {
      cp = b & 0x07;
      length = 4;
    } else if (b >= 0xE0) {
      cp = b & 0x0F;
      length = 3;
    } else if (b >= 0xC0) {
      cp = b & 0x1F;
      length = 2;
    }
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += length;
    out.push_back(static_cast<char>(jumb::UnicodeToCp437(cp).value_or('?')));
  }
  return out;
}

void ShowDatabaseBox(TextScreen& s, int count) {
  s.ClearScreen();
  s.WriteLine(
      Cp437("    ╔══════════════════════════════╗       v2.6   02/15/93"));
  s.WriteLine(Cp437("    ║                              ║"));
  s.WriteText(Cp437("    ║"));
  s.WriteText("    WORD JUMBLIX");
  s.WriteLine(Cp437(" DATABASE     ║              ┌───────────────────────┐"));
  s.WriteLine(
      Cp437("╔═══║                              ║══╗           │   Database  "
            "Contains  │"));
  s.WriteLine(
      Cp437("║   ╚══════════════════════════════╝  ║           │              "
            "         │"));
  s.WriteLine(
      Cp437("║    Add Words/Answers/Point Values   ║───────────┤              "
            "         │"));
  s.WriteLine(
      Cp437("║                                     ║           │        "
            "Entries        │"));
  s.WriteLine(
      Cp437("╚═════════════════════════════════════╝           └──────────────"
            "─────────┘"));
  s.WriteLine("");
  s.Locate(6, 62);
  s.WriteNumberField(count, 3);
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
std::size_t FullRepaint(const TextScreen& s, Renderer::Options options) {
  Renderer r(options);
  return r.Flush(s, 0).size();
}

void Report(const char* what, std::size_t bytes, std::size_t full,
            const char* ncurses) {
  std::printf("  %-44s %6zu bytes  %6.3f of a full repaint  (ncurses %s)\n",
              what, bytes, static_cast<double>(bytes) / full, ncurses);
}

void Run(Renderer::Options options) {
  std::printf("%s%s:\n",
              options.synchronized_output
                  ? "with synchronized output (16 bytes per frame)"
                  : "without synchronized output",
              options.background_erase
                  ? ", row ends erased (the console's setting on xterm, VTE "
                    "and the Linux console)"
                  : ", every blank written (the console's setting on tmux "
                    "and screen)");
  TextScreen s;
  s.SetColours(15, 0);
  Renderer r(options);
  r.Resize(25, 80);

  // First draw: the box with count 0 and the progress line.
  ShowDatabaseBox(s, 0);
  s.Locate(10, 1);
  s.WriteLine("One Moment Please....");
  std::size_t bytes = r.Flush(s, 0).size();
  Report("first draw of the database box", bytes, FullRepaint(s, options),
         "1075");

  // The next word: the previous word's lines are on view, then the box is
  // drawn again with the new count.
  ShowDatabaseBox(s, 0);
  OneWord(s);
  r.Flush(s, 0);
  TextScreen again = s;
  Renderer r_again = r;
  ShowDatabaseBox(s, 1);
  bytes = r.Flush(s, 0).size();
  Report("redraw of the box for the next word", bytes, FullRepaint(s, options),
         "62");
  // As the dialogue flushes it: box and word prompt in one frame.
  ShowDatabaseBox(again, 1);
  again.Locate(10, 1);
  again.WriteAtCursor("Enter Word (0=Quit): ");
  bytes = r_again.Flush(again, 0).size();
  Report("  the same with the next word prompt", bytes,
         FullRepaint(again, options), "-");

  // A ClearScreen that changes nothing: only the cursor goes home.
  TextScreen blank;
  blank.SetColours(15, 0);
  blank.ClearScreen();
  blank.Locate(12, 30);
  Renderer rb(options);
  rb.Flush(blank, 0);
  blank.ClearScreen();
  bytes = rb.Flush(blank, 0).size();
  Report("ClearScreen that changes nothing", bytes, FullRepaint(blank, options),
         "-");

  // One cell: the count goes from 1 to 2, the cursor stays after it.
  s.Locate(6, 62);
  s.WriteNumberField(2, 3);
  bytes = r.Flush(s, 0).size();
  Report("one-cell change", bytes, FullRepaint(s, options), "~42");

  // The text window scrolls by one row under a screen full of text.
  TextScreen full;
  full.SetColours(15, 0);
  for (int row = 1; row <= 24; ++row) {
    full.WriteText("Re-Write the puzzle Database............ " +
                   std::to_string(row));
    if (row < 24) full.LineEnd();
  }
  Renderer rf(options);
  rf.Resize(25, 80);
  rf.Flush(full, 0);
  full.WriteLine("");
  full.WriteText("Delete the .SCO File...............");
  bytes = rf.Flush(full, 0).size();
  Report("a line end on row 24 (the window scrolls)", bytes,
         FullRepaint(full, options), "-");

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
    Report(what, bytes, FullRepaint(s, options), "-");
  }
}

}  // namespace

int main() {
  Run(Renderer::Options{.synchronized_output = false});
  Run(Renderer::Options{.synchronized_output = true});
  Run(Renderer::Options{.synchronized_output = false,
                        .background_erase = true});
  return 0;
}
