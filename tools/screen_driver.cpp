// screen_driver: runs a seeded random sequence of screen operations through
// the real console and renderer, for checking the terminal mirror against a
// terminal emulator.
//
//   screen_driver SEED STEPS DUMP_FILE [ROWS COLUMNS [TERM]]
//
// The frames go to standard output (a pipe is fine: the terminal seam here
// reports a terminal of ROWS x COLUMNS, 25 x 80 by default, of TERM's family
// as the program would take it, or of no known family). After every
// flush, DUMP_FILE receives one record of the model as it should now show:
//
//   flush <bytes written so far> <bells so far> <row> <column> <visible>
//   25 lines of 80 cells, each cell 4 hex digits: character, attribute
//
// The last record follows the console's end.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "console/console.h"
#include "shared/failure.h"

namespace {

using jumb::TerminalIo;

// A terminal that is standard output; nothing ever arrives on input.
class PipeTerminal : public TerminalIo {
 public:
  PipeTerminal(int rows, int columns, jumb::TerminalFamily family)
      : rows_(rows), columns_(columns), family_(family) {}
  bool InputIsTerminal() const override { return true; }
  jumb::TerminalFamily Family() const override { return family_; }
  bool OutputIsTerminal() const override { return true; }
  void Write(std::string_view bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    written += bytes.size();
    for (char ch : bytes) bells += ch == '\a';
  }
  void GetSize(int& rows, int& columns) override {
    rows = rows_;
    columns = columns_;
  }

  std::size_t written = 0;
  std::size_t bells = 0;

 private:
  int rows_;
  int columns_;
  jumb::TerminalFamily family_;
};

// After the end of the run the cursor is always shown.
void Dump(std::FILE* out, jumb::Console& console, const PipeTerminal& term,
          bool ended = false) {
  const jumb::TextScreen& s = console.Screen();
  std::fprintf(out, "flush %zu %zu %d %d %d\n", term.written, term.bells,
               s.row(), s.column(), ended || s.cursor_visible() ? 1 : 0);
  for (int r = 1; r <= jumb::TextScreen::kRows; ++r) {
    for (int c = 1; c <= jumb::TextScreen::kColumns; ++c) {
      std::fprintf(out, "%02x%02x", s.cell(r, c).ch, s.cell(r, c).attr);
    }
    std::fputc('\n', out);
  }
  std::fflush(out);
}

class Operations {
 public:
  Operations(jumb::Console& console, unsigned seed)
      : console_(console), rng_(seed) {}

  int Pick(int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
  }

  std::string Text() {
    std::string t;
    const int n = Pick(0, 5) == 0 ? Pick(40, 170) : Pick(0, 14);
    for (int i = 0; i < n; ++i) {
      // Every byte appears, control bytes included; letters most often.
      t.push_back(
          static_cast<char>(Pick(0, 2) == 0 ? Pick(0, 255) : Pick('a', 'z')));
    }
    return t;
  }

  // One operation of the console; failures 5 are part of the sequence.
  void Step() {
    using namespace jumb;
    try {
      switch (Pick(0, 13)) {
        case 0:
          if (Pick(0, 5) == 0) console_.ClearScreen();
          break;
        case 1:
        case 2:
          console_.Locate(
              Pick(0, 3) ? std::optional<int>(Pick(0, 26)) : std::nullopt,
              Pick(0, 3) ? std::optional<int>(Pick(0, 81)) : std::nullopt);
          break;
        case 3:
          console_.SetColours(
              Pick(0, 3) ? std::optional<int>(Pick(-1, 32)) : std::nullopt,
              Pick(0, 3) ? std::optional<int>(Pick(-1, 16)) : std::nullopt);
          break;
        case 4:
        case 5:
          console_.WriteText(Text());
          break;
        case 6:
          console_.WriteLine(Pick(0, 3) ? Text() : std::string());
          break;
        case 7:
          console_.TabToColumn(Pick(-3, 170));
          break;
        case 8:
          console_.WriteNumberField(Pick(-32768, 32767) / Pick(1, 2000), 3);
          break;
        case 9:
          if (Pick(0, 2) == 0) console_.ToggleKeyLabelLine();
          break;
        case 10:
          if (Pick(0, 3) == 0) console_.SoundBell();
          break;
        case 11:
          if (Pick(0, 1)) {
            console_.Screen().ShowCursor(Pick(0, 1) ? CursorShape::kUnderline
                                                    : CursorShape::kHalfBlock);
          } else {
            console_.Screen().HideCursor();
          }
          break;
        case 12:
          console_.WriteAtCursor(Text());
          break;
        case 13:
          console_.WriteLineEnd();
          break;
      }
    } catch (const Failure&) {
    }
  }

 private:
  jumb::Console& console_;
  std::mt19937 rng_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6 && argc != 7) {
    std::fprintf(stderr,
                 "usage: screen_driver SEED STEPS DUMP_FILE [ROWS COLUMNS "
                 "[TERM]]\n");
    return 2;
  }
  const unsigned seed =
      static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  const int steps = std::atoi(argv[2]);
  std::FILE* dump = std::fopen(argv[3], "w");
  if (dump == nullptr) {
    std::perror(argv[3]);
    return 2;
  }
  const int rows = argc >= 6 ? std::atoi(argv[4]) : 25;
  const int columns = argc >= 6 ? std::atoi(argv[5]) : 80;
  jumb::TerminalFamily family;
  if (argc == 7) {
    const std::string_view term = argv[6];
    family = jumb::FamilyOfTerminal(term, false, term.starts_with("tmux"));
    family.may_ask = false;  // nothing answers on a pipe
  }

  auto terminal =
      std::make_unique<PipeTerminal>(rows, columns, std::move(family));
  PipeTerminal& term = *terminal;
  jumb::Console console(std::move(terminal));
  Operations ops(console, seed);
  for (int i = 0; i < steps; ++i) {
    const int n = ops.Pick(1, 10);
    for (int k = 0; k < n; ++k) ops.Step();
    console.FlushScreen();
    Dump(dump, console, term);
  }
  console.End();
  Dump(dump, console, term, true);
  std::fclose(dump);
  return 0;
}
