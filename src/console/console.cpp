// The screen half of the program-wide console. On a terminal every
// operation goes to the TextScreen model and FlushScreen mirrors the model
// through the Renderer. With standard output redirected, the text bytes go
// there instead, and the plain column for the fit rule and TabToColumn is
// counted here from the bytes written since the last line end (the model
// is still kept, but never shown).
#include "console/console.h"

#include <string>

#include "console/renderer.h"

namespace jumb {
namespace {

// Stands in before StartConsole: nothing is a terminal, output is dropped
// and input has ended.
class NullTerminalIo : public TerminalIo {
 public:
  bool InputIsTerminal() const override { return false; }
  bool OutputIsTerminal() const override { return false; }
  void Write(std::string_view) override {}
};

// Redirected output is buffered up to this size between flushes.
constexpr std::size_t kPlainBufferLimit = 1 << 16;

struct ConsoleState {
  std::unique_ptr<TerminalIo> io = std::make_unique<NullTerminalIo>();
  TextScreen screen;
  Renderer renderer;
  bool terminal = false;  // standard output is the terminal
  bool active = false;    // between StartConsole and EndConsole
  int plain_column = 1;
  std::string plain;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

void WritePlain() {
  ConsoleState& s = State();
  if (s.plain.empty()) return;
  s.io->Write(s.plain);
  s.plain.clear();
}

void PlainLineEnd() {
  ConsoleState& s = State();
  s.plain += "\r\n";
  s.plain_column = 1;
}

// Text bytes as they are, with the plain column following them.
void PlainBytes(std::string_view text) {
  ConsoleState& s = State();
  s.plain.append(text);
  for (char ch : text) {
    switch (ch) {
      case 7:
        break;
      case 9:
        s.plain_column += 8 - (s.plain_column - 1) % 8;
        break;
      case 10:
      case 13:
        s.plain_column = 1;
        break;
      default:
        ++s.plain_column;
        break;
    }
  }
  if (s.plain.size() >= kPlainBufferLimit) WritePlain();
}

void PlainFit(std::string_view text) {
  const int left = TextScreen::kColumns + 1 - State().plain_column;
  if (!text.empty() && State().plain_column != 1 &&
      static_cast<long long>(text.size()) > left) {
    PlainLineEnd();
  }
}

bool Plain() { return !State().terminal; }

// Tells the renderer the terminal's size as it is now.
void FitRendererToTerminal(ConsoleState& s) {
  int rows = 0;
  int columns = 0;
  s.io->GetSize(rows, columns);
  s.renderer.Resize(rows, columns);
}

}  // namespace

void StartConsole(std::unique_ptr<TerminalIo> io) {
  ConsoleState& s = State();
  s.io = std::move(io);
  s.screen = TextScreen();
  Renderer::Options options;
  options.background_erase = s.io->ErasesInBackgroundColour();
  s.renderer = Renderer(options);
  s.terminal = s.io->OutputIsTerminal();
  s.plain_column = 1;
  s.plain.clear();
  s.active = true;
  ResetKeyboard();
  s.io->EnterRawMode();
  FitRendererToTerminal(s);
}

void EndConsole() {
  ConsoleState& s = State();
  if (!s.active) return;
  s.active = false;
  if (s.screen.key_label_line()) s.screen.ToggleKeyLabelLine();
  if (s.terminal) {
    if (s.io->TakeResize()) FitRendererToTerminal(s);
    const std::string frame = s.renderer.Finish(s.screen, s.screen.TakeBells());
    if (!frame.empty()) s.io->Write(frame);
  } else {
    WritePlain();
  }
  s.io->RestoreMode();
}

void RestoreTerminalFromSignal() { RestorePosixTerminalFromSignal(); }

void NoteHangUpFromSignal(int signal_number) {
  NotePosixHangUpFromSignal(signal_number);
}

int PendingHangUp() { return State().io->HangUpSignal(); }

void ClearScreen() { State().screen.ClearScreen(); }

void Locate(std::optional<int> row, std::optional<int> column) {
  State().screen.Locate(row, column);
}

void SetColours(std::optional<int> foreground, std::optional<int> background) {
  State().screen.SetColours(foreground, background);
}

void WriteText(std::string_view text) {
  if (Plain()) {
    PlainFit(text);
    PlainBytes(text);
  }
  State().screen.WriteText(text);
}

void WriteLine(std::string_view text) {
  if (Plain()) {
    PlainFit(text);
    PlainBytes(text);
    PlainLineEnd();
  }
  State().screen.WriteLine(text);
}

void TabToColumn(int n) {
  if (Plain()) {
    ConsoleState& s = State();
    const int target = TextScreen::TabTarget(n);
    if (s.plain_column > target) PlainLineEnd();
    PlainBytes(std::string(target - s.plain_column, ' '));
  }
  State().screen.TabToColumn(n);
}

void WriteNumberField(int value, int width) {
  if (Plain()) PlainBytes(TextScreen::NumberField(value, width));
  State().screen.WriteNumberField(value, width);
}

void SoundBell() {
  if (Plain()) PlainBytes("\a");
  State().screen.SoundBell();
  // The bell goes out with the frame it ends: what was written before it is
  // on view when it sounds, and what follows comes after it.
  if (!Plain()) FlushScreen();
}

void ToggleKeyLabelLine() { State().screen.ToggleKeyLabelLine(); }

void WriteAtCursor(std::string_view text) {
  if (Plain()) PlainBytes(text);
  State().screen.WriteAtCursor(text);
}

void WriteLineEnd() {
  if (Plain()) PlainLineEnd();
  State().screen.LineEnd();
}

void FlushScreen() {
  ConsoleState& s = State();
  if (!s.terminal) {
    s.screen.TakeBells();  // already in the plain bytes
    WritePlain();
    return;
  }
  if (s.io->TakeResize()) FitRendererToTerminal(s);
  const std::string frame = s.renderer.Flush(s.screen, s.screen.TakeBells());
  if (!frame.empty()) s.io->Write(frame);
}

bool InputIsTerminal() { return State().io->InputIsTerminal(); }
bool OutputIsTerminal() { return State().terminal; }

TextScreen& Screen() { return State().screen; }
TerminalIo& Io() { return *State().io; }

}  // namespace jumb
