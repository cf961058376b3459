// The console of a run: its start (the terminal's modes, the questions to
// the terminal) and end, the frames of the screen model or its transcript
// sent out, every wait for keys handed to the keyboard.
#include "console/console.h"

#include <string>

#include "console/glyph_encoder.h"

namespace jumb {
namespace {

// Redirected output is buffered up to this size between flushes.
constexpr std::size_t kRedirectedBufferLimit = 1 << 16;

// How long the encoding probe's answer is waited for, where the locale does
// not say UTF-8, once a frame needs it: more than a real terminal's round
// trip, little enough that one that answers nothing does not hold the
// screen.
constexpr int kProbeWaitMs = 100;

// Whether a character on `screen` is written differently by UTF-8 and an
// 8-bit charset: anything but a blank and the printable ASCII characters
// (the box lines, code page 437's other glyphs).
bool NeedsEncoding(const TextScreen& screen) {
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      const std::uint8_t ch = screen.cell(row, column).ch;
      if (ch != 0 && (ch < 0x20 || ch > 0x7E)) return true;
    }
  }
  return false;
}

}  // namespace

Console::Console(std::unique_ptr<TerminalIo> io)
    : io_(std::move(io)),
      family_(io_->Family()),
      questions_(family_),
      keyboard_(*io_) {
  keyboard_.SetScreen(this);
  io_->EnterRawMode();
  keyboard_.SetKeypad(family_);
  if (!io_->OutputIsTerminal()) {
    io_->SetShapeRestore("");
    screen_.KeepTranscript();
    return;
  }
  // The questions go out at once and nothing waits for their answers. Where
  // the locale leaves the encoding open, frames are written in the locale's
  // charset until the probe answers; a frame with a character that the two
  // encodings write differently waits for the answer first (DecideEncoding).
  const std::string codeset = io_->LocaleCodeset();
  const bool utf8 = IsUtf8Codeset(codeset);
  std::string questions;
  if (io_->InputIsTerminal()) {
    keyboard_.TakeAnswersFor(&questions_, [this](const std::string& question) {
      // Ahead of any frame still to come: the terminal answers in turn.
      Send(question);
    });
    const std::int64_t now = io_->NowMilliseconds();
    questions = questions_.Start(!utf8, now);
    if (!utf8) probe_due_ms_ = now + kProbeWaitMs;
  }
  // The run's modes, then the questions, in one write.
  const std::string start = io_->RunModes(true) + questions;
  if (!start.empty()) Send(start);
  GlyphEncoder glyphs;
  // A terminal that shows bytes is drawn in 8 bits whatever the locale
  // says; its keys come as the locale says.
  if (!utf8 || family_.shows_bytes) {
    charset_ = EightBitCharsetNamed(utf8 ? "ISO-8859-1" : codeset);
    glyphs = GlyphEncoder(charset_);
  }
  if (!utf8) keyboard_.SetEightBit(&charset_.to_cp437);
  // The shape to give back as far as nothing is answered yet (TakeAnswers
  // hands on what the answers decide whenever they come).
  io_->SetShapeRestore(questions_.shape_restore());
  renderer_.emplace(family_, &questions_, std::move(glyphs));
  FitToTerminal();
}

// While the probe's answer may still come, a frame that needs the encoding
// waits for it (until its time is up); once it has come, or its time is up,
// the encoding is settled for the rest of the run: UTF-8 where the terminal
// said so, the locale's charset otherwise.
void Console::DecideEncoding() {
  if (questions_.AwaitingPosition() &&
      io_->NowMilliseconds() < *probe_due_ms_) {
    if (!NeedsEncoding(screen_)) return;
    keyboard_.AwaitAnswers(*probe_due_ms_,
                           [this] { return !questions_.AwaitingPosition(); });
  }
  probe_due_ms_.reset();
  if (questions_.decodes_utf8().value_or(false)) {
    renderer_->UseGlyphs(GlyphEncoder());
    keyboard_.SetEightBit(nullptr);
  }
}

// Tells the renderer the terminal's size as it is now.
void Console::FitToTerminal() {
  int rows = 0;
  int columns = 0;
  io_->GetSize(rows, columns);
  renderer_->Resize(rows, columns);
}

// A shape the answers have decided to give back goes to the signal-time
// restore as soon as it is known.
void Console::TakeAnswers() {
  if (questions_.shape_restore_version() == shape_version_taken_) return;
  shape_version_taken_ = questions_.shape_restore_version();
  const std::string& shape = questions_.shape_restore();
  if (shape.empty() || shape == shape_taken_) return;
  shape_taken_ = shape;
  io_->SetShapeRestore(shape);
}

void Console::SendScreen(bool last) {
  if (!renderer_) {
    screen_.TakeBells();  // already in the transcript
    const std::string bytes = screen_.TakeTranscript();
    if (!bytes.empty()) Send(bytes);
    return;
  }
  if (probe_due_ms_) DecideEncoding();
  TakeAnswers();
  if (io_->TakeResize()) FitToTerminal();
  // The clock only matters while the shape question may still go out.
  const std::int64_t now =
      questions_.ShapeQuestionOpen() ? io_->NowMilliseconds() : 0;
  frame_.clear();
  renderer_->Render(screen_,
                    {.bells = screen_.TakeBells(),
                     .touched = screen_.TakeTouchedRows(),
                     .spans = &screen_.touched_spans(),
                     .now_ms = now,
                     .last = last},
                    frame_);
  // The last frame also takes the run's modes off.
  if (last) frame_ += io_->RunModes(false);
  if (!frame_.empty()) Send(frame_);
}

void Console::Written() {
  if (!renderer_ && screen_.transcript_size() >= kRedirectedBufferLimit)
    Send(screen_.TakeTranscript());
}

void Console::SoundBell() {
  screen_.SoundBell();
  if (renderer_) FlushScreen();
  Written();
}

int Console::RedrawDueInMs() {
  // A shape held back for the shape question is shown once the question can
  // no longer come.
  shape_held_ = false;
  if (!questions_.ShapeQuestionOpen()) return -1;
  const std::int64_t now = io_->NowMilliseconds();
  shape_held_ = questions_.ShapeQuestionDue(now);
  if (!shape_held_) return -1;
  return static_cast<int>(questions_.GiveUpAt() - now);
}

void Console::AfterRead(bool interrupted, bool answered) {
  // A resize, or an answer or its time running out, which may change how
  // the screen shows (the cursor's shape), is shown at once.
  if (interrupted || answered ||
      (shape_held_ && !questions_.ShapeQuestionDue(io_->NowMilliseconds())))
    FlushScreen();
  shape_held_ = false;
}

Console::~Console() { End(); }

void Console::End() {
  if (!active_) return;
  active_ = false;
  // Answers still on their way would reach whatever reads the terminal
  // next (the shell, as typed text), and the shape one says what to give
  // back: they are waited for, though not past their round's time.
  keyboard_.AwaitLastAnswers();
  if (screen_.key_label_line()) screen_.ToggleKeyLabelLine();
  SendScreen(true);
  io_->RestoreMode();
}

void RestoreTerminalFromSignal() { RestorePosixTerminalFromSignal(); }

bool HangUpWatchedFromSignal() { return PosixHangUpWatchedFromSignal(); }

void NoteHangUpFromSignal(int signal_number) {
  NotePosixHangUpFromSignal(signal_number);
}

}  // namespace jumb
