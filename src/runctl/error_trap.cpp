#include "runctl/error_trap.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "files/game_lock.h"
#include "files/record_file.h"

namespace jumb {
namespace {

constexpr std::string_view kModuleName = "JUMBMAIN";
constexpr std::string_view kScoreFileMissing =
    ".SCO File NOT Found..............";
constexpr std::string_view kAcknowledgePrompt =
    "Hit any key to return to system";

TrapState trap_state = TrapState::kDisarmed;
void (*handler_probe)() = nullptr;

std::string Hex4(std::uint16_t value) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(value));
  return digits;
}

// Shown only when a person is there to read it: both standard streams are
// the terminal.
void AcknowledgementPromptIfAttended() {
  if (!InputIsTerminal() || !OutputIsTerminal()) return;
  WriteLineEnd();
  WriteAtCursor(kAcknowledgePrompt);
  FlushScreen();
  AcknowledgeKeystroke();
  WriteLineEnd();
  FlushScreen();
}

[[noreturn]] void ReportUntrapped(const Failure& failure) {
  // Nothing the report does may raise a second report: a failure while
  // writing it still ends the run with the untrapped status.
  try {
    std::string line(MessageText(failure.number));
    line += " in line ";
    line += std::to_string(failure.section);
    line += " of module ";
    line += kModuleName;
    line += " at address ";
    line += Hex4(failure.location_area);
    line += ':';
    line += Hex4(failure.location_offset);
    WriteLineEnd();
    WriteAtCursor(line);
    WriteLineEnd();
    AbandonAll();
    // No other run waits for this one while a key is awaited.
    DropGameLock();
    FlushScreen();
    AcknowledgementPromptIfAttended();
  } catch (const Failure&) {
    AbandonAll();
  }
  throw RunEnd{RunEnd::Kind::kReport, 255};
}

// The failure handler's table. Returns only for the skip.
void RunHandler(const Failure& failure) {
  if (handler_probe != nullptr) handler_probe();
  const bool not_found = failure.number == kFileNotFound;
  if (not_found && failure.operation == FailedOperation::kScoreFileOpen) {
    AbandonAll();
    ClearScreen();
    Locate(12, 1);
    WriteLine(kScoreFileMissing);
    EndRun();
  }
  if (not_found && (failure.operation == FailedOperation::kScoreFileDelete ||
                    failure.operation == FailedOperation::kUserFileDelete)) {
    return;
  }
  // Any other failure ends the run, but never as a success: the operator
  // and any calling script must learn that, say, the database could not be
  // written. The message stands alone on its line.
  AbandonAll();
  WriteLineEnd();
  WriteAtCursor(MessageText(failure.number));
  WriteLineEnd();
  FlushScreen();
  throw RunEnd{RunEnd::Kind::kReport, 255};
}

}  // namespace

void ArmTrap() {
  if (trap_state == TrapState::kDisarmed) trap_state = TrapState::kArmed;
}

void DisarmTrap() { trap_state = TrapState::kDisarmed; }

TrapState CurrentTrapState() { return trap_state; }

void HandleFailure(const Failure& failure) {
  // Whatever was being read or written is given up first, so that an output
  // file still open is never committed on a failure path.
  AbandonAll();
  if (trap_state != TrapState::kArmed) {
    Failure reported = failure;
    if (trap_state == TrapState::kHandling) reported.section = kSectionHandler;
    ReportUntrapped(reported);
  }
  trap_state = TrapState::kHandling;
  const std::uint16_t resumed_section = CurrentSection();
  SetSection(kSectionHandler);
  try {
    RunHandler(failure);
  } catch (Failure inner) {
    inner.section = kSectionHandler;
    AbandonAll();
    ReportUntrapped(inner);
  }
  // The skip: the run carries on after the deletion that was given up.
  trap_state = TrapState::kArmed;
  SetSection(resumed_section);
}

void EndRun() {
  CloseAll();
  DropGameLock();
  throw RunEnd{RunEnd::Kind::kNormal, 0};
}

int FinishBreak() {
  try {
    WriteAtCursor("*Break*");
    AbandonAll();
    DropGameLock();
    FlushScreen();
    AcknowledgementPromptIfAttended();
  } catch (const Failure&) {
    AbandonAll();
  }
  return 0;
}

void ResetTrapForTesting() {
  trap_state = TrapState::kDisarmed;
  handler_probe = nullptr;
  SetSection(kSectionStartUp);
}

void SetHandlerProbeForTesting(void (*probe)()) { handler_probe = probe; }

}  // namespace jumb
