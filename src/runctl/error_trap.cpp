#include "runctl/error_trap.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "console/console.h"

namespace jumb {
namespace {

constexpr std::string_view kModuleName = "JUMBMAIN";
constexpr std::string_view kScoreFileMissing =
    ".SCO File NOT Found..............";
constexpr std::string_view kAcknowledgePrompt =
    "Hit any key to return to system";

std::string Hex4(std::uint16_t value) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(value));
  return digits;
}

// Shown only when a person is there to read it: both standard streams are
// the terminal.
void AcknowledgementPromptIfAttended(Console& console) {
  if (!console.InputIsTerminal() || !console.OutputIsTerminal()) return;
  console.WriteLineEnd();
  console.WriteAtCursor(kAcknowledgePrompt);
  console.FlushScreen();
  console.AcknowledgeKeystroke();
  console.WriteLineEnd();
  console.FlushScreen();
}

// The last words of a report or of a break, written by `write`: the game's
// lock given back (no other run waits for this one while a key is awaited),
// then the acknowledgement prompt where someone reads it. Nothing here may
// raise a second report: a failure on the way only cuts the words short.
// No channel is open here: the decision for a report has given them up,
// and a break comes where no file is open (at a prompt, or in the wait for
// the lock).
template <typename Write>
void LastWords(Console& console, RunFiles& files, Write&& write) {
  try {
    write();
    files.lock.Drop();
    console.FlushScreen();
    AcknowledgementPromptIfAttended(console);
  } catch (const Failure&) {
  }
}

[[noreturn]] void ReportUntrapped(Console& console, RunFiles& files,
                                  const Failure& failure) {
  LastWords(console, files, [&] {
    std::string line(MessageText(failure.number));
    line += " in line ";
    line += std::to_string(failure.section);
    line += " of module ";
    line += kModuleName;
    line += " at address ";
    line += Hex4(failure.location_area);
    line += ':';
    line += Hex4(failure.location_offset);
    console.WriteLineEnd();
    console.WriteAtCursor(line);
    console.WriteLineEnd();
  });
  throw RunEnd{RunEnd::Kind::kReport, 255};
}

}  // namespace

// The failure handler's table. Returns only for the skip. Decide has
// abandoned every channel before it runs.
void ErrorTrap::RunHandler(const Failure& failure) {
  Console& console = *console_;
  if (handler_probe_ != nullptr) handler_probe_(*this);
  const bool not_found = failure.number == kFileNotFound;
  if (not_found && failure.operation == FailedOperation::kScoreFileOpen) {
    console.ClearScreen();
    console.Locate(12, 1);
    console.WriteLine(kScoreFileMissing);
    EndRun(*files_);
  }
  if (not_found && (failure.operation == FailedOperation::kScoreFileDelete ||
                    failure.operation == FailedOperation::kUserFileDelete)) {
    return;
  }
  // Any other failure ends the run, but never as a success: the operator
  // and any calling script must learn that, say, the database could not be
  // written. The message stands alone on its line.
  console.WriteLineEnd();
  console.WriteAtCursor(MessageText(failure.number));
  console.WriteLineEnd();
  console.FlushScreen();
  throw RunEnd{RunEnd::Kind::kReport, 255};
}

void ErrorTrap::Arm() {
  if (state_ == TrapState::kDisarmed) state_ = TrapState::kArmed;
}

void ErrorTrap::Disarm() { state_ = TrapState::kDisarmed; }

void ErrorTrap::Decide(const Failure& failure) {
  // Whatever was being read or written is given up first, so that an output
  // file still open is never committed on a failure path.
  files_->channels.AbandonAll();
  if (state_ != TrapState::kArmed) {
    Failure reported = failure;
    if (state_ == TrapState::kHandling) reported.section = kSectionHandler;
    ReportUntrapped(*console_, *files_, reported);
  }
  state_ = TrapState::kHandling;
  {
    // The handler's own failures are raised in its section; the skip
    // carries on in the section of the step that was given up.
    SectionScope handler_section(kSectionHandler);
    try {
      RunHandler(failure);
    } catch (Failure inner) {
      inner.section = kSectionHandler;
      ReportUntrapped(*console_, *files_, inner);
    }
  }
  // The skip: the run carries on after the deletion that was given up.
  state_ = TrapState::kArmed;
}

void EndRun(RunFiles& files) {
  files.channels.CloseAll();
  files.lock.Drop();
  throw RunEnd{RunEnd::Kind::kNormal, 0};
}

void ErrorTrap::DecideToEnd(const Failure& failure) {
  Decide(failure);
  // A skipped failure carries the run on to its normal end. Nothing is open
  // any more, so the end has nothing to commit that could fail.
  EndRun(*files_);
}

int FinishBreak(Console& console, RunFiles& files) {
  LastWords(console, files, [&] { console.WriteAtCursor("*Break*"); });
  return 0;
}

}  // namespace jumb
