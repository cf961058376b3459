// The renderer's part of echoing a typed key: a word prompt on row 10 of a
// white-on-black screen, keys typed after it (the line starting again before
// the row ends), one frame per key from the touched rows. Prints the bytes
// and the time per frame.
//
//   bench_render_echo [KEYS]
//
// The instructions per key are the difference between two callgrind runs
// over the keys they differ by:
//   valgrind --tool=callgrind bench_render_echo 10000   (and 20000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/renderer.h"
#include "console/terminal_io.h"
#include "console/text_screen.h"

int main(int argc, char** argv) {
  const long keys = argc > 1 ? std::atol(argv[1]) : 200000;
  const jumb::TerminalFamily family =
      jumb::FamilyOfTerminal("xterm-256color", false, false);
  jumb::Renderer renderer(family);
  renderer.Resize(25, 80);
  jumb::TextScreen screen;
  screen.SetColours(15, 0);
  screen.ClearScreen();
  screen.Locate(10, 1);
  screen.WriteAtCursor("Enter Word (0=Quit): ");
  screen.ShowCursor(jumb::CursorShape::kUnderline);
  std::string out;
  renderer.Render(screen, {}, out);
  long bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < keys; ++i) {
    if (screen.column() > 70) screen.SetCursor(10, 22);
    screen.PutGlyph(static_cast<std::uint8_t>('A' + i % 26));
    out.clear();
    renderer.Render(
        screen,
        {.touched = screen.TakeTouchedRows(), .spans = &screen.touched_spans()},
        out);
    bytes += static_cast<long>(out.size());
  }
  const std::chrono::duration<double, std::nano> took =
      std::chrono::steady_clock::now() - start;
  std::printf("%ld keys echoed: %.2f bytes and %.1f ns per key\n", keys,
              static_cast<double>(bytes) / keys, took.count() / keys);
  return 0;
}
