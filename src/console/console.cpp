// The console of a run: its start (the terminal's modes, the questions to
// the terminal) and end; every screen operation goes to the output sink of
// the run's standard output, every wait for keys to the keyboard.
#include "console/console.h"

#include <string>

#include "console/glyph_encoder.h"
#include "console/renderer.h"

namespace jumb {
namespace {

// How long the start waits for the encoding probe's answer, where the
// locale does not say UTF-8: more than a real terminal's round trip, little
// enough that one that answers nothing does not hold the first screen.
constexpr int kProbeWaitMs = 100;

}  // namespace

Console::Console(std::unique_ptr<TerminalIo> io)
    : io_(std::move(io)), questions_(io_->Family().may_ask), keyboard_(*io_) {
  io_->EnterRawMode();
  const TerminalFamily family = io_->Family();
  keyboard_.SetKeypad(family);
  if (!io_->OutputIsTerminal()) {
    io_->SetShapeRestore("");
    sink_ = std::make_unique<RedirectedSink>(*io_);
    return;
  }
  // The questions go out at once and nothing waits for their answers,
  // except the probe's where the locale leaves the encoding open: the
  // first frame must be written in the terminal's encoding.
  const std::string codeset = io_->LocaleCodeset();
  bool utf8 = IsUtf8Codeset(codeset);
  if (io_->InputIsTerminal()) {
    keyboard_.TakeAnswersFor(&questions_);
    const std::string questions =
        questions_.Start(!utf8, io_->NowMilliseconds());
    if (!questions.empty()) io_->Write(questions);
    if (!utf8) {
      keyboard_.AwaitAnswers(io_->NowMilliseconds() + kProbeWaitMs,
                             [this] { return !questions_.AwaitingPosition(); });
      utf8 = questions_.decodes_utf8().value_or(false);
    }
  }
  GlyphEncoder glyphs;
  if (!utf8) {
    charset_ = EightBitCharsetNamed(codeset);
    glyphs = GlyphEncoder(charset_);
    keyboard_.SetEightBit(&charset_.to_cp437);
  }
  // The family's own way of giving the shape back, until the terminal
  // reports its shape (TerminalSink takes that whenever it comes).
  io_->SetShapeRestore(family.cursor_shapes ? family.shape_restore : "");
  sink_ = std::make_unique<TerminalSink>(*io_, family, std::move(glyphs),
                                         &questions_);
}

Console::~Console() { End(); }

void Console::End() {
  if (!active_) return;
  active_ = false;
  // Answers still on their way would reach whatever reads the terminal
  // next (the shell, as typed text), and the shape one says what to give
  // back: they are waited for, though not past their round's time.
  keyboard_.AwaitLastAnswers();
  sink_->Finish();
  io_->RestoreMode();
}

void RestoreTerminalFromSignal() { RestorePosixTerminalFromSignal(); }

bool HangUpWatchedFromSignal() { return PosixHangUpWatchedFromSignal(); }

void NoteHangUpFromSignal(int signal_number) {
  NotePosixHangUpFromSignal(signal_number);
}

}  // namespace jumb
