// The console of a run: its start (the terminal's modes, the questions to
// the terminal) and end; every screen operation goes to the output sink of
// the run's standard output, every wait for keys to the keyboard.
#include "console/console.h"

#include <cstdlib>
#include <string>

#include "console/renderer.h"

namespace jumb {
namespace {

// How long the start waits for a terminal that answers nothing at all.
// Every terminal answers the device attributes request that ends each
// question, so the wait normally ends with that answer.
constexpr int kAnswerWaitMs = 300;

}  // namespace

// The bytes that give the user's cursor shape back at the end: what the
// terminal reports where it is asked and says, else the family's own.
std::string Console::UsersCursorShape(const TerminalFamily& family) {
  std::string restore(family.shape_restore);
  if (!family.may_ask) return restore;
  int level = 0;
  for (const TerminalReply& reply : keyboard_.AskTerminal("", kAnswerWaitMs)) {
    if (reply.kind == TerminalReply::Kind::kDeviceAttributes)
      level = std::atoi(reply.body.c_str());
  }
  // DECRQSS came with the VT320: only terminals that report a level from
  // the VT220 on (62 and up) are asked; an emulator of VT100 level might
  // show the question as text. rxvt and st report 1 and 6.
  if (level < 62) return restore;
  for (const TerminalReply& reply :
       keyboard_.AskTerminal("\x1bP$q q\x1b\\", kAnswerWaitMs)) {
    if (reply.kind != TerminalReply::Kind::kSetting) continue;
    // "Ps SP q": the shape in force.
    const std::string& body = reply.body;
    if (body.size() < 3 || body.size() > 4 ||
        body.compare(body.size() - 2, 2, " q") != 0)
      continue;
    const std::string digits = body.substr(0, body.size() - 2);
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    restore = "\x1b[" + digits + " q";
  }
  return restore;
}

Console::Console(std::unique_ptr<TerminalIo> io)
    : io_(std::move(io)), keyboard_(*io_) {
  io_->EnterRawMode();
  const TerminalFamily family = io_->Family();
  keyboard_.SetKeypadArrows(family.keypad_arrows);
  if (!io_->OutputIsTerminal()) {
    io_->SetShapeRestore("");
    sink_ = std::make_unique<RedirectedSink>(*io_);
    return;
  }
  Renderer::Options options;
  options.background_erase = io_->ErasesInBackgroundColour();
  options.cursor_shapes = family.cursor_shapes;
  options.drawn_cursor = family.drawn_cursor;
  if (family.cursor_shapes) {
    // The terminal's answers are read before the sink exists: nothing is
    // drawn until they have come.
    options.shape_restore = io_->InputIsTerminal()
                                ? UsersCursorShape(family)
                                : std::string(family.shape_restore);
  } else {
    options.shape_restore.clear();
  }
  io_->SetShapeRestore(options.shape_restore);
  sink_ = std::make_unique<TerminalSink>(*io_, std::move(options));
}

Console::~Console() { End(); }

void Console::End() {
  if (!active_) return;
  active_ = false;
  sink_->Finish();
  io_->RestoreMode();
}

void RestoreTerminalFromSignal() { RestorePosixTerminalFromSignal(); }

bool HangUpWatchedFromSignal() { return PosixHangUpWatchedFromSignal(); }

void NoteHangUpFromSignal(int signal_number) {
  NotePosixHangUpFromSignal(signal_number);
}

}  // namespace jumb
