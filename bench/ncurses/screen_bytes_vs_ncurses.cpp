// Compares the bytes the console sends with the bytes ncurses sends for the
// same screens. The program's own menu and add-words dialogue run on a
// scripted terminal that types one key per wait ("A", Enter, a word, Enter,
// "Y", Enter); every frame the console writes is counted, and the screen
// model it showed is kept. The same models are then drawn with ncurses for
// each terminal type (erase(), every cell, the cursor, its visibility when
// it changes, refresh()), and its bytes per frame are counted the same way.
// ncurses' first frame holds its start-up strings as well. The console decides
// its terminal handling from TERM as the program does.
//
// Run with no arguments; prints one table per terminal type.
#define _XOPEN_SOURCE_EXTENDED 1
#include <ncursesw/curses.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/terminal_io.h"
#include "console/text_screen.h"
#include "ops/main_menu.h"

namespace {

struct Frame {
  jumb::TextScreen model;
  std::size_t bytes = 0;
};

struct StopRun {};

// The program's terminal: the real one's decisions for TERM, keys from a
// script one at a time (each only when the program waits for it), and
// every frame written recorded with the model it shows.
class ScriptedTerminal : public jumb::TerminalIo {
 public:
  ScriptedTerminal(std::vector<std::string> keys, std::vector<Frame>& frames)
      : real_(jumb::MakePosixTerminalIo()),
        keys_(std::move(keys)),
        frames_(frames) {}
  bool InputIsTerminal() const override { return true; }
  bool OutputIsTerminal() const override { return true; }
  jumb::TerminalFamily Family() const override {
    jumb::TerminalFamily family = real_->Family();
    family.may_ask = false;  // nobody would answer
    return family;
  }
  void Write(std::string_view bytes) override {
    if (screen != nullptr) frames_.push_back({*screen, bytes.size()});
  }
  // The model the frames show; none: nothing is recorded (the run's end).
  const jumb::TextScreen* screen = nullptr;
  ReadResult Read(std::string& bytes, int timeout_ms) override {
    if (timeout_ms == 0) return ReadResult::kTimeout;
    if (next_ == keys_.size()) throw StopRun{};
    bytes += keys_[next_++];
    return ReadResult::kBytes;
  }
  void GetSize(int& rows, int& columns) override {
    rows = 25;
    columns = 80;
  }

 private:
  std::unique_ptr<jumb::TerminalIo> real_;
  std::vector<std::string> keys_;
  std::size_t next_ = 0;
  std::vector<Frame>& frames_;
};

// The frames of the session on TERM `term`.
std::vector<Frame> ProgramFrames(const char* term) {
  setenv("TERM", term, 1);
  std::vector<Frame> frames;
  std::vector<std::string> keys = {"A", "\r", "A",  "B", "C",
                                   "D", "E",  "\r", "Y", "\r"};
  auto scripted = std::make_unique<ScriptedTerminal>(keys, frames);
  ScriptedTerminal& terminal = *scripted;
  jumb::Console console(std::move(scripted));
  terminal.screen = &console.Screen();
  // A run's own state; the session never changes the set, so the set size
  // is left at the start-up default.
  jumb::RunFiles files;
  jumb::ErrorTrap trap(console, files);
  jumb::WordTable table;
  jumb::RandomSource draws;
  try {
    jumb::RunMainMenu(console, trap, files, table, draws, 0);
  } catch (const StopRun&) {
  }
  terminal.screen = nullptr;
  return frames;
}

// PC colour number to curses colour number.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The bytes ncurses writes for each of `models`, on TERM `term`.
std::vector<long> NcursesFrames(const char* term,
                                const std::vector<Frame>& models) {
  FILE* out = std::tmpfile();
  FILE* in = std::fopen("/dev/null", "r");
  SCREEN* screen = newterm(term, out, in);
  set_term(screen);
  start_color();
  const bool many = COLORS >= 16;
  // Pair number 1 + fg + 16 * bg for each PC attribute used.
  auto pair_of = [&](std::uint8_t attr, attr_t& extra) {
    const int fg = attr & 15;
    const int bg = (attr >> 4) & 7;
    int curses_fg = kAnsiOfPc[fg & 7];
    extra = 0;
    if (fg >= 8) {
      if (many) {
        curses_fg += 8;
      } else {
        extra |= A_BOLD;
      }
    }
    if (attr & 0x80) extra |= A_BLINK;
    const short pair = static_cast<short>(1 + fg + 16 * bg);
    init_pair(pair, static_cast<short>(curses_fg),
              static_cast<short>(kAnsiOfPc[bg]));
    return pair;
  };
  std::vector<long> bytes;
  long last = 0;
  int cursor = -1;  // curs_set is called only for a change
  for (const Frame& frame : models) {
    erase();
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        const jumb::ScreenCell& cell = frame.model.cell(r, c);
        attr_t extra = 0;
        const short pair = pair_of(cell.attr, extra);
        wchar_t text[2] = {static_cast<wchar_t>(jumb::Cp437ToUnicode(
                               cell.ch == 0 ? ' ' : cell.ch)),
                           0};
        cchar_t ch;
        setcchar(&ch, text, extra, pair, nullptr);
        mvadd_wch(r - 1, c - 1, &ch);
      }
    }
    if (cursor != (frame.model.cursor_visible() ? 1 : 0)) {
      cursor = frame.model.cursor_visible() ? 1 : 0;
      curs_set(cursor);
    }
    move(std::min(frame.model.row(), 25) - 1,
         std::min(frame.model.column(), 80) - 1);
    refresh();
    std::fflush(out);
    const long now = std::ftell(out);
    bytes.push_back(now - last);
    last = now;
  }
  endwin();
  delscreen(screen);
  std::fclose(out);
  std::fclose(in);
  return bytes;
}

}  // namespace

int main() {
  std::setlocale(LC_ALL, "C.UTF-8");
  // The dialogue loads JUMBLIX.DAT from the current directory.
  char scratch[] = "/tmp/jumb-ncurses-XXXXXX";
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) return 1;
  std::FILE* database = std::fopen("JUMBLIX.DAT", "wb");
  if (database == nullptr) return 1;
  std::fclose(database);

  for (const char* term :
       {"xterm-256color", "xterm", "linux", "st-256color",
        "rxvt-unicode-256color", "screen", "tmux-256color"}) {
    const std::vector<Frame> frames = ProgramFrames(term);
    const std::vector<long> curses = NcursesFrames(term, frames);
    std::printf("%s:\n", term);
    std::printf("  %-36s %8s %8s %7s\n", "frame", "console", "ncurses",
                "ratio");
    std::size_t total = 0;
    long curses_total = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      std::string what = "frame " + std::to_string(i + 1);
      if (i == 0) what += " (the menu, first frame)";
      const jumb::TextScreen& m = frames[i].model;
      std::string row10;
      for (int c = 1; c <= 21; ++c)
        row10 += static_cast<char>(m.cell(10, c).ch);
      if (row10.rfind("One Moment Please", 0) == 0)
        what += " (first add-words screen)";
      if (i > 0 && row10.rfind("Enter Word", 0) == 0 &&
          frames[i - 1].model.cell(16, 1).ch == 'S' && m.cell(16, 1).ch == ' ')
        what += " (redraw for the next word)";
      std::printf("  %-36s %8zu %8ld %7.2f\n", what.c_str(), frames[i].bytes,
                  curses[i], static_cast<double>(frames[i].bytes) / curses[i]);
      total += frames[i].bytes;
      curses_total += curses[i];
    }
    std::printf("  %-36s %8zu %8ld %7.2f\n", "whole session", total,
                curses_total, static_cast<double>(total) / curses_total);
  }
  unlink("JUMBLIX.DAT");
  rmdir(scratch);
  return 0;
}
