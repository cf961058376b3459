// The keyboard: what arrives from standard input becomes queued keys, and
// every wait for them is one loop (Wait) with a rule saying what ends it.
// Line input is the pure line editor (console/line_editor.h) fed from the
// queue, its changes echoed by a LineEcho.
#include "console/keyboard.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <string>

#include "console/line_echo.h"
#include "console/line_editor.h"

namespace jumb {
namespace {

// How long a lone Esc waits for the rest of a sequence before it counts as
// the Esc key on its own.
constexpr int kEscapeWaitMs = 50;
// Typed-ahead characters entered together, as one change of the entry.
constexpr std::size_t kMaxGroup = 16;
constexpr int kAcknowledgePauseMs = 150;
// The key that breaks a run (the line editor's break as well).
constexpr std::uint8_t kCtrlC = 3;

// The shorter of two read timeouts (negative: no limit).
int ShorterTimeout(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

KeyInput HangUp(int signal_number) {
  return {InputEnd::kHangUp, {}, signal_number};
}

}  // namespace

// One line entry: the editor's state and its echo.
struct Keyboard::LineInput {
  LineInput(TextScreen& screen, bool echo)
      : screen(screen), shown(echo), echo(screen, echo) {}

  TextScreen& screen;
  const bool shown;
  LineEditState state;
  LineEcho echo;
  // The cursor is on the edit position, and nothing has changed since.
  bool cursor_placed = false;
};

// Shows what the editor changed. A bell goes out with the frame it ends:
// what was echoed before it is on view when it sounds.
void Keyboard::Show(LineInput& line, const LineEditChange& change) {
  if (change.bell) {
    line.screen.SoundBell();
    if (line.shown) BeforeWait();
  }
  if (change.redraw)
    line.echo.Redraw(line.state.buffer, change.from, change.old_length);
  if (change.toggle_key_labels) line.screen.ToggleKeyLabelLine();
}

Keyboard::Keyboard(TerminalIo& io) : io_(io) { io_.SetHangUpWatched(false); }

void Keyboard::WatchForHangUp(bool on) {
  hang_up_watched_ = on;
  io_.SetHangUpWatched(on);
}

// While the hang-up is watched: the recorded signal, or SIGHUP for the end
// of a terminal's input (`result`) once every key typed before it has been
// taken; 0 when the run goes on.
int Keyboard::HangUpNow(TerminalIo::ReadResult result) {
  if (!hang_up_watched_) return 0;
  int signal_number = io_.HangUpSignal();
  if (signal_number == 0 && result == TerminalIo::ReadResult::kEnd &&
      io_.InputIsTerminal() && queue_.empty()) {
    signal_number = SIGHUP;
  }
  return signal_number;
}

void Keyboard::QueueKeys(const std::vector<Key>& keys) {
  // One at a time: a range insert into an empty queue takes a new block of
  // storage at its front, freed again once the key is taken.
  for (const Key& key : keys) queue_.push_back(key);
}

// A lone Esc (or a cut-off sequence) that has waited long enough becomes
// its keys. Returns how much longer the pending bytes may wait: -1 when
// nothing is pending (any more).
int Keyboard::ResolveEscapeIfDue() {
  if (!decoder_.pending()) return -1;
  std::int64_t waited = io_.NowMilliseconds() - last_byte_ms_;
  if (waited >= kEscapeWaitMs) {
    QueueKeys(decoder_.Timeout());
    return -1;
  }
  return static_cast<int>(kEscapeWaitMs - waited);
}

// One read of standard input (waiting at most timeout_ms, negative: no
// limit); what arrives is queued as keys. A terminal's bytes (a block of
// what had arrived) go through the decoder; any other input is taken a byte
// at a time, each byte a key of its own. An interrupt seen on the way becomes
// break pending.
TerminalIo::ReadResult Keyboard::Pump(int timeout_ms) {
  std::string bytes;
  TerminalIo::ReadResult result = io_.Read(bytes, timeout_ms);
  if (!bytes.empty()) {
    if (io_.InputIsTerminal()) {
      decoder_.set_position_reports(questions_ != nullptr &&
                                    questions_->AwaitingPosition());
      decoded_.clear();
      decoder_.Feed(bytes, decoded_);
      QueueKeys(decoded_);
      block_read_ = true;
      // The clock is read only where its time is used: for bytes left
      // pending (a lone Esc's wait) and for answers.
      if (decoder_.pending() || decoder_.has_replies())
        last_byte_ms_ = io_.NowMilliseconds();
      if (decoder_.has_replies()) {
        for (const TerminalReply& reply : decoder_.TakeReplies()) {
          if (questions_ == nullptr) continue;
          const std::string question = questions_->Take(reply, last_byte_ms_);
          if (!question.empty() && ask_) ask_(question);
          answer_taken_ = true;
        }
      }
    } else {
      for (char byte : bytes)
        queue_.push_back(Key::Ordinary(static_cast<std::uint8_t>(byte)));
    }
  }
  if (io_.TakeBreak()) break_pending_ = true;
  if (result == TerminalIo::ReadResult::kEnd && decoder_.pending())
    QueueKeys(decoder_.Timeout());
  return result;
}

// Takes in what has already arrived, without waiting: a terminal's block,
// or the next byte of other input. The bytes of a key (an escape sequence,
// a UTF-8 character) are read on for as long as the key is unfinished and
// more has arrived. A read cut short by a signal is tried again, so that
// keys typed before a break are queued ahead of it. Returns the last read's
// result.
TerminalIo::ReadResult Keyboard::PumpAvailable() {
  TerminalIo::ReadResult result = TerminalIo::ReadResult::kTimeout;
  int interruptions = 0;
  for (int i = 0; i < 64; ++i) {
    result = Pump(0);
    if (result == TerminalIo::ReadResult::kInterrupted) {
      if (++interruptions < 4) continue;
      break;
    }
    if (result != TerminalIo::ReadResult::kBytes || !decoder_.pending()) break;
  }
  ResolveEscapeIfDue();
  return result;
}

// Whether input has arrived that no read has taken. Asked only where the
// last read was not a terminal's block of this line entry: that took
// everything that had arrived, and what comes later is taken by the next
// wait's own read, after the echo is shown.
bool Keyboard::MoreMayBeWaiting() { return !block_read_ && io_.InputWaiting(); }

// Drops every key queued or already arrived.
void Keyboard::DiscardTypedAhead() {
  // Bounded: a terminal that keeps sending cannot hold the program here.
  // (Other input than a terminal is read a byte at a time, so the bound is
  // in bytes.)
  for (int i = 0; i < (1 << 16); ++i) {
    if (Pump(0) != TerminalIo::ReadResult::kBytes) break;
  }
  queue_.clear();
  decoder_.Reset();
}

// The one wait loop: reads input until `done` holds or the rule ends the
// wait. The hang-up's signal is left in `hang_up_signal`.
Keyboard::WaitEnd Keyboard::Wait(const WaitRule& rule, Condition done,
                                 int& hang_up_signal) {
  while (!done()) {
    if (rule.watch_hang_up && (hang_up_signal = HangUpNow()) != 0)
      return WaitEnd::kHangUp;
    if (rule.break_ends && break_pending_) return WaitEnd::kBreak;
    int timeout_ms = -1;
    if (rule.deadline_ms) {
      const std::int64_t remaining = *rule.deadline_ms - io_.NowMilliseconds();
      if (remaining <= 0) return WaitEnd::kTimeout;
      timeout_ms = static_cast<int>(std::min<std::int64_t>(remaining, INT_MAX));
    }
    if (rule.escape_timeout) {
      timeout_ms = ShorterTimeout(timeout_ms, ResolveEscapeIfDue());
      if (done()) break;
    }
    // The screen may have to be drawn again at a time of its own (the
    // console says when).
    if (rule.redraws && screen_ != nullptr)
      timeout_ms = ShorterTimeout(timeout_ms, screen_->RedrawDueInMs());
    const TerminalIo::ReadResult result = Pump(timeout_ms);
    if (rule.watch_hang_up && (hang_up_signal = HangUpNow(result)) != 0)
      return WaitEnd::kHangUp;
    if (rule.escape_timeout && result == TerminalIo::ReadResult::kTimeout)
      ResolveEscapeIfDue();
    // What came may change how the screen shows (a resize, an answer): the
    // console decides whether to draw.
    if (rule.redraws && screen_ != nullptr) {
      screen_->AfterRead(result == TerminalIo::ReadResult::kInterrupted,
                         answer_taken_);
    }
    answer_taken_ = false;
    if (result == TerminalIo::ReadResult::kEnd) return WaitEnd::kEnd;
  }
  return WaitEnd::kDone;
}

void Keyboard::WaitOnlyFor(std::optional<std::int64_t> deadline_ms,
                           Condition done) {
  WaitRule rule;
  rule.deadline_ms = deadline_ms;
  rule.watch_hang_up = false;
  rule.escape_timeout = false;
  int unused_signal = 0;
  Wait(rule, done, unused_signal);
}

void Keyboard::BeforeWait() {
  if (screen_ != nullptr) screen_->BeforeWait();
}

Key Keyboard::TakeKey() {
  Key key = queue_.front();
  queue_.pop_front();
  return key;
}

KeyInput Keyboard::BreakLine(LineInput& line) {
  line.echo.HideCursor();
  line.echo.CursorToEnd(line.state.buffer.size());
  DiscardTypedAhead();
  break_pending_ = false;
  return {InputEnd::kBreak, {}, 0};
}

// Waits until a key is queued, for ReadLine, with the cursor shown on the
// edit position. Returns how the entry ends when no key will come: a break
// pending while nothing is queued, the end of the input, the hang-up.
// Keys that have come already are taken first, without showing the cursor;
// `input_empty`: the caller has just found that none have, and the input
// is not asked again. (The wait's own read takes a key that comes later.)
std::optional<KeyInput> Keyboard::AwaitLineKey(LineInput& line,
                                               bool input_empty) {
  if (!input_empty && (decoder_.pending() || MoreMayBeWaiting())) {
    PumpAvailable();
    if (KeyQueued()) return std::nullopt;
  }
  if (!line.cursor_placed) line.echo.PlaceCursor(line.state.position);
  line.echo.ShowCursor(line.state.insert);
  BeforeWait();
  WaitRule rule;
  rule.break_ends = true;
  rule.redraws = true;
  int hang_up_signal = 0;
  const WaitEnd end = Wait(
      rule, [this] { return KeyQueued(); }, hang_up_signal);
  if (end == WaitEnd::kHangUp) return HangUp(hang_up_signal);
  if (!KeyQueued()) {
    if (break_pending_) return BreakLine(line);
    line.echo.HideCursor();
    return KeyInput{InputEnd::kEndOfInput, {}, 0};
  }
  line.echo.HideCursor();
  return std::nullopt;
}

KeyInput Keyboard::ReadLine(TextScreen& screen, bool echo,
                            std::string_view prompt) {
  screen.WriteAtCursor(prompt);
  LineInput line(screen, echo);
  // Keys typed before the prompt are looked for first.
  block_read_ = false;
  std::string group;
  // Whether the last look at the input, after a character, found nothing.
  bool input_empty = false;
  while (true) {
    // Keys typed before a hang-up are not entered: the line (a word, or the
    // answer to "Shall I Save It?") is left unfinished.
    if (const int signal_number = HangUpNow()) return HangUp(signal_number);
    if (!KeyQueued()) {
      if (std::optional<KeyInput> end = AwaitLineKey(line, input_empty))
        return *end;
    }
    input_empty = false;
    line.cursor_placed = false;
    Key key = TakeKey();
    if (IsCharacterKey(key)) {
      group.push_back(static_cast<char>(key.code));
      if (group.size() < kMaxGroup) {
        // The group goes on while more keys have come already.
        if (MoreMayBeWaiting()) PumpAvailable();
        if (KeyQueued()) continue;
        input_empty = !decoder_.pending();
      }
      Show(line, EnterCharacters(line.state, group));
      group.clear();
      line.echo.PlaceCursor(line.state.position);
      line.cursor_placed = true;
      continue;
    }
    if (!group.empty()) {
      Show(line, EnterCharacters(line.state, group));
      group.clear();
    }
    const LineEditChange change = ApplyKey(line.state, key);
    Show(line, change);
    if (change.end == LineEditChange::End::kBreak) return BreakLine(line);
    line.echo.PlaceCursor(line.state.position);
    if (change.end == LineEditChange::End::kAccept) break;
  }
  // After Enter: output goes on at column 1 of the row below the cursor's.
  line.echo.HideCursor();
  screen.LineEnd();
  return {InputEnd::kAccepted, line.state.buffer, 0};
}

bool Keyboard::TakeBreak() {
  PumpAvailable();
  bool typed = break_pending_;
  for (const Key& key : queue_) {
    if (key.kind == Key::Kind::kOrdinary && key.code == kCtrlC) typed = true;
  }
  if (!typed) return false;
  DiscardTypedAhead();
  break_pending_ = false;
  return true;
}

KeyInput Keyboard::PollKey() {
  BeforeWait();
  while (true) {
    if (const int signal_number = HangUpNow()) return HangUp(signal_number);
    if (!KeyQueued()) {
      TerminalIo::ReadResult result = PumpAvailable();
      if (const int signal_number = HangUpNow(result))
        return HangUp(signal_number);
      if (!KeyQueued()) {
        if (result == TerminalIo::ReadResult::kEnd)
          return {InputEnd::kEndOfInput, {}, 0};
        return {};
      }
    }
    Key key = TakeKey();
    switch (key.kind) {
      case Key::Kind::kOrdinary:
        return {InputEnd::kAccepted, Text(1, static_cast<char>(key.code)), 0};
      case Key::Kind::kExtended:
        return {InputEnd::kAccepted, Text{'\0', static_cast<char>(key.code)},
                0};
      case Key::Kind::kBell:
        break;  // a key without a PC code: nothing to report
    }
  }
}

KeyInput Keyboard::WaitSeconds(std::int32_t n) {
  BeforeWait();
  WaitRule rule;
  rule.redraws = true;
  if (n >= 1 && n <= 131071) {
    // The PC clock ticks 18.2 times a second: 18 ticks a second plus n/5
    // ticks rounded to the nearest (55 ticks for 3 seconds).
    std::int64_t ticks = 18LL * n + (n + 2) / 5;
    rule.deadline_ms =
        io_.NowMilliseconds() + std::llround(ticks * 1000.0 / 18.2);
  }
  if (const int signal_number = HangUpNow(PumpAvailable()))
    return HangUp(signal_number);
  // A key already pressed ends the wait. An Esc still waiting for the rest
  // of its sequence is given that time, so that the key is known when the
  // wait ends.
  int hang_up_signal = 0;
  const WaitEnd end = Wait(
      rule, [this] { return KeyQueued(); }, hang_up_signal);
  if (end == WaitEnd::kHangUp) return HangUp(hang_up_signal);
  if (end != WaitEnd::kEnd || KeyQueued()) return {};
  // No key can come any more: the pause takes its full time.
  if (rule.deadline_ms) {
    const std::int64_t remaining = *rule.deadline_ms - io_.NowMilliseconds();
    if (remaining > 0)
      io_.SleepMilliseconds(
          static_cast<int>(std::min<std::int64_t>(remaining, INT_MAX)));
  }
  return {InputEnd::kEndOfInput, {}, 0};
}

void Keyboard::AwaitAnswers(std::int64_t deadline_ms,
                            const std::function<bool()>& answered) {
  // The pending bytes may be the start of an answer.
  WaitOnlyFor(deadline_ms, answered);
}

void Keyboard::AwaitLastAnswers() {
  if (questions_ == nullptr || !questions_->Awaiting() || io_.InputWaiting())
    return;
  const std::size_t queued = queue_.size();
  WaitOnlyFor(questions_->GiveUpAt(), [this, queued] {
    return !questions_->Awaiting() || queue_.size() > queued;
  });
}

void Keyboard::AcknowledgeKeystroke() {
  BeforeWait();
  io_.SleepMilliseconds(kAcknowledgePauseMs);
  DiscardTypedAhead();
  // One keystroke; a break counts as one too, since the run is ending. The
  // first byte of a key is enough: the rest is read below.
  WaitOnlyFor(std::nullopt, [this] {
    return !queue_.empty() || decoder_.pending() || break_pending_;
  });
  // The rest of a key's sequence may still be on its way.
  if (decoder_.pending()) Pump(kEscapeWaitMs);
  DiscardTypedAhead();
  break_pending_ = false;
}

}  // namespace jumb
