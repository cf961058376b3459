// The keyboard half of the console: the key queue filled from the terminal
// through the key decoder, Ctrl+Break (the interrupt signal) recorded as
// pending, and the three ways the program takes keys: ReadLine, PollKey and
// WaitSeconds.
#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <deque>
#include <string>

#include "console/console.h"
#include "console/key_decoder.h"
#include "shared/failure.h"
#include "shared/run_end.h"

namespace jumb {
namespace {

// How long a lone Esc waits for the rest of a sequence before it counts as
// the Esc key on its own.
constexpr int kEscapeWaitMs = 50;
constexpr std::size_t kMaxEntry = 255;
// Typed-ahead characters entered together, as one change of the entry.
constexpr std::size_t kMaxGroup = 16;
constexpr int kAcknowledgePauseMs = 150;

struct Keyboard {
  std::deque<Key> queue;
  KeyDecoder decoder;
  std::int64_t last_byte_ms = 0;  // when the decoder's pending bytes came
  bool break_pending = false;
  // The terminal's answers, kept only while AskTerminal waits for them; at
  // any other time an answer (a late one) is dropped.
  bool collect_replies = false;
  std::vector<TerminalReply> replies;
};

Keyboard& State() {
  static Keyboard keyboard;
  return keyboard;
}

// Read by the handler of SIGHUP and SIGTERM, which records the signal
// instead of ending the run while this is set.
volatile std::sig_atomic_t hang_up_watched = 0;

// While the hang-up is watched, a recorded signal, or the end of a
// terminal's input (`result`) once every key typed before it has been
// taken, ends the wait by the hang-up.
void CheckHangUp(
    TerminalIo::ReadResult result = TerminalIo::ReadResult::kBytes) {
  if (!hang_up_watched) return;
  TerminalIo& io = Io();
  int signal_number = io.HangUpSignal();
  if (signal_number == 0 && result == TerminalIo::ReadResult::kEnd &&
      io.InputIsTerminal() && State().queue.empty()) {
    signal_number = SIGHUP;
  }
  if (signal_number != 0) throw RunEnd{RunEnd::Kind::kHangUp, signal_number};
}

void QueueKeys(const std::vector<Key>& keys) {
  Keyboard& keyboard = State();
  keyboard.queue.insert(keyboard.queue.end(), keys.begin(), keys.end());
}

// A lone Esc (or a cut-off sequence) that has waited long enough becomes
// its keys. Returns how much longer the pending bytes may wait: -1 when
// nothing is pending (any more).
int ResolveEscapeIfDue() {
  Keyboard& keyboard = State();
  if (!keyboard.decoder.pending()) return -1;
  std::int64_t waited = Io().NowMilliseconds() - keyboard.last_byte_ms;
  if (waited >= kEscapeWaitMs) {
    QueueKeys(keyboard.decoder.Timeout());
    return -1;
  }
  return static_cast<int>(kEscapeWaitMs - waited);
}

// The shorter of two read timeouts (negative: no limit).
int ShorterTimeout(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

// One read of standard input (waiting at most timeout_ms, negative: no
// limit); what arrives is queued as keys. A terminal's bytes go through the
// decoder; any other input is taken a byte at a time, each byte a key of its
// own. An interrupt seen on the way becomes break pending.
TerminalIo::ReadResult Pump(int timeout_ms) {
  Keyboard& keyboard = State();
  TerminalIo& io = Io();
  std::string bytes;
  TerminalIo::ReadResult result = io.Read(bytes, timeout_ms);
  if (!bytes.empty()) {
    if (io.InputIsTerminal()) {
      QueueKeys(keyboard.decoder.Feed(bytes));
      keyboard.last_byte_ms = io.NowMilliseconds();
      std::vector<TerminalReply> replies = keyboard.decoder.TakeReplies();
      if (keyboard.collect_replies)
        keyboard.replies.insert(keyboard.replies.end(), replies.begin(),
                                replies.end());
    } else {
      for (char byte : bytes)
        keyboard.queue.push_back(
            Key::Ordinary(static_cast<std::uint8_t>(byte)));
    }
  }
  if (io.TakeBreak()) keyboard.break_pending = true;
  if (result == TerminalIo::ReadResult::kEnd && keyboard.decoder.pending())
    QueueKeys(keyboard.decoder.Timeout());
  return result;
}

// Takes in the next key that has already arrived, without waiting. Input
// comes a byte at a time, so the bytes of a key (an escape sequence, a
// UTF-8 character) are read on for as long as the key is unfinished and
// more has arrived; nothing after the key is read. A read cut short by a
// signal is tried again, so that keys typed before a break are queued ahead
// of it. Returns the last read's result.
TerminalIo::ReadResult PumpAvailable() {
  Keyboard& keyboard = State();
  TerminalIo::ReadResult result = TerminalIo::ReadResult::kTimeout;
  int interruptions = 0;
  for (int i = 0; i < 64; ++i) {
    result = Pump(0);
    if (result == TerminalIo::ReadResult::kInterrupted) {
      if (++interruptions < 4) continue;
      break;
    }
    if (result != TerminalIo::ReadResult::kBytes || !keyboard.decoder.pending())
      break;
  }
  ResolveEscapeIfDue();
  return result;
}

// Drops every key queued or already arrived.
void DiscardTypedAhead() {
  Keyboard& keyboard = State();
  // Bounded: a terminal that keeps sending cannot hold the program here.
  // (Input is read a byte at a time, so the bound is in bytes.)
  for (int i = 0; i < (1 << 16); ++i) {
    if (Pump(0) != TerminalIo::ReadResult::kBytes) break;
  }
  keyboard.queue.clear();
  keyboard.decoder.Reset();
}

Key TakeKey() {
  Keyboard& keyboard = State();
  Key key = keyboard.queue.front();
  keyboard.queue.pop_front();
  return key;
}

bool IsWordByte(std::uint8_t byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z');
}

// Keys that ReadLine enters as characters: printable bytes and the control
// bytes without an editing meaning.
bool IsCharacterKey(const Key& key) {
  if (key.kind != Key::Kind::kOrdinary) return false;
  if (key.code >= 32) return true;
  switch (key.code) {
    case 1:   // Ctrl-A
    case 4:   // Ctrl-D
    case 15:  // Ctrl-O
    case 16:  // Ctrl-P
    case 17:  // Ctrl-Q
    case 19:  // Ctrl-S
    case 22:  // Ctrl-V
    case 23:  // Ctrl-W
    case 24:  // Ctrl-X
    case 25:  // Ctrl-Y
    case 26:  // Ctrl-Z
      return true;
    default:
      return false;
  }
}

// The state of one ReadLine: the entry and its echo on the screen.
//
// The echo lies at linear positions from the start cell, 80 cells a row.
// The start row moves up whenever writing the echo scrolls the TextWindow,
// which is seen from the screen's own cursor after each glyph.
class LineEntry {
 public:
  LineEntry() : echo_(OutputIsTerminal()) {
    if (!echo_) return;
    TextScreen& screen = Screen();
    if (screen.column() > TextScreen::kColumns) screen.LineEnd();
    start_row_ = screen.row();
    start_column_ = screen.column();
  }

  enum class Outcome { kGoOn, kAccept, kBreak };

  // Enters typed characters at the edit position; the whole group is
  // refused with one bell if the entry would grow past its limit.
  void EnterCharacters(const std::string& group) {
    std::size_t new_length =
        insert_ ? buffer_.size() + group.size()
                : std::max(buffer_.size(), position_ + group.size());
    if (new_length > kMaxEntry) {
      SoundBell();
      return;
    }
    std::size_t from = position_;
    std::size_t old_length = buffer_.size();
    if (insert_) {
      buffer_.insert(position_, group);
    } else {
      buffer_.replace(position_, std::min(group.size(), old_length - position_),
                      group);
    }
    position_ += group.size();
    Redraw(from, old_length);
  }

  Outcome Handle(const Key& key) {
    if (key.kind == Key::Kind::kOrdinary) return HandleOrdinary(key.code);
    if (key.kind == Key::Kind::kExtended) return HandleExtended(key.code);
    SoundBell();
    return Outcome::kGoOn;
  }

  // The screen cursor on the edit position, never in the pending-wrap
  // column: a position just past the end of a row is shown at column 1 of
  // the next row, which scrolls the TextWindow if needed.
  void PlaceCursor() {
    if (!echo_) return;
    TextScreen& screen = Screen();
    int row, column;
    CellOf(position_, row, column);
    while (row > TextScreen::kWindowRows &&
           start_row_ <= TextScreen::kWindowRows) {
      screen.SetCursor(TextScreen::kWindowRows, 1);
      screen.LineEnd();
      --start_row_;
      CellOf(position_, row, column);
    }
    screen.SetCursor(std::clamp(row, 1, TextScreen::kRows), column);
  }

  void ShowCursor() {
    if (echo_)
      Screen().ShowCursor(insert_ ? CursorShape::kHalfBlock
                                  : CursorShape::kUnderline);
  }
  void HideCursor() {
    if (echo_) Screen().HideCursor();
  }

  // The cursor just after the last byte of the entry (in the pending-wrap
  // column when the entry ends at the end of a row), for "*Break*".
  void CursorToEnd() {
    if (!echo_) return;
    int row, column;
    CellOf(buffer_.size(), row, column);
    if (!buffer_.empty() && column == 1) {
      --row;
      column = TextScreen::kColumns + 1;
    }
    Screen().SetCursor(std::clamp(row, 1, TextScreen::kRows), column);
  }

  // After Enter: output goes on at column 1 of the row below the cursor's.
  void Finish() {
    HideCursor();
    WriteLineEnd();
  }

  const std::string& text() const { return buffer_; }

 private:
  Outcome HandleOrdinary(std::uint8_t code) {
    switch (code) {
      case 13:  // Enter
        insert_ = false;
        return Outcome::kAccept;
      case 3:  // Ctrl-C
        return Outcome::kBreak;
      case 8:  // Backspace
        if (position_ > 0) {
          --position_;
          Erase(position_, 1);
        } else if (!buffer_.empty()) {
          Erase(0, 1);
        }
        break;
      case 9:  // Tab
        EnterCharacters(std::string(8 - position_ % 8, ' '));
        break;
      case 10:  // Ctrl-Enter
        insert_ = false;
        break;
      case 29:  // Ctrl-]
        MoveLeft();
        break;
      case 28:  // Ctrl-Backslash
        MoveRight();
        break;
      case 11:  // Ctrl-K
        Home();
        break;
      case 14:  // Ctrl-N
        End();
        break;
      case 6:  // Ctrl-F
        WordRight();
        break;
      case 2:  // Ctrl-B
        WordLeft();
        break;
      case 5:  // Ctrl-E
        DeleteToEnd();
        break;
      case 27:  // Esc
      case 21:  // Ctrl-U
        Clear();
        break;
      case 18:  // Ctrl-R
        insert_ = !insert_;
        break;
      case 20:  // Ctrl-T
        ToggleKeyLabelLine();
        break;
      default:  // Ctrl-G, Ctrl-L, Ctrl-^, Ctrl-_, NUL
        SoundBell();
        break;
    }
    return Outcome::kGoOn;
  }

  Outcome HandleExtended(std::uint8_t code) {
    switch (code) {
      case scan::kDelete:
        if (position_ < buffer_.size()) Erase(position_, 1);
        break;
      case scan::kLeft:
        MoveLeft();
        break;
      case scan::kRight:
        MoveRight();
        break;
      case scan::kHome:
        Home();
        break;
      case scan::kEnd:
        End();
        break;
      case scan::kCtrlRight:
        WordRight();
        break;
      case scan::kCtrlLeft:
        WordLeft();
        break;
      case scan::kCtrlEnd:
        DeleteToEnd();
        break;
      case scan::kInsert:
        insert_ = !insert_;
        break;
      default:
        if ((code >= scan::kF1 && code <= scan::kF10) || code == scan::kF11 ||
            code == scan::kF12)
          break;  // the function keys carry no texts here
        SoundBell();
        break;
    }
    return Outcome::kGoOn;
  }

  void MoveLeft() {
    insert_ = false;
    if (position_ > 0) --position_;
  }
  void MoveRight() {
    insert_ = false;
    if (position_ < buffer_.size()) {
      ++position_;
    } else {
      EnterCharacters(" ");
    }
  }
  void Home() {
    insert_ = false;
    position_ = 0;
  }
  void End() {
    insert_ = false;
    position_ = buffer_.size();
  }
  void WordRight() {
    insert_ = false;
    while (position_ < buffer_.size() && IsWordByte(buffer_[position_]))
      ++position_;
    while (position_ < buffer_.size() && !IsWordByte(buffer_[position_]))
      ++position_;
  }
  void WordLeft() {
    insert_ = false;
    while (position_ > 0 && !IsWordByte(buffer_[position_ - 1])) --position_;
    while (position_ > 0 && IsWordByte(buffer_[position_ - 1])) --position_;
  }
  void DeleteToEnd() {
    insert_ = false;
    Erase(position_, buffer_.size() - position_);
  }
  void Clear() {
    insert_ = false;
    position_ = 0;
    Erase(0, buffer_.size());
  }

  void Erase(std::size_t from, std::size_t count) {
    if (count == 0) return;
    std::size_t old_length = buffer_.size();
    buffer_.erase(from, count);
    Redraw(from, old_length);
  }

  // The cell of entry position `index` (column 1 of the next row for a
  // position just past the end of a row).
  void CellOf(std::size_t index, int& row, int& column) const {
    int offset = start_column_ - 1 + static_cast<int>(index);
    row = start_row_ + offset / TextScreen::kColumns;
    column = offset % TextScreen::kColumns + 1;
  }

  // Writes the entry again from `from` to its end, then blanks over what
  // a shorter entry no longer covers (the entry was `old_length` long).
  void Redraw(std::size_t from, std::size_t old_length) {
    if (!echo_) return;
    std::size_t end = std::max(old_length, buffer_.size());
    int row, column;
    CellOf(from, row, column);
    // Whatever scrolled off the top of the screen is not written again.
    while (row < 1 && from < end) {
      ++from;
      CellOf(from, row, column);
    }
    if (from >= end) return;
    // A position at column 1 of a following row is reached by a wrap from
    // the pending-wrap column, so that writing there scrolls as text does.
    if (column == 1 && from > 0 && row > 1) {
      Screen().SetCursor(row - 1, TextScreen::kColumns + 1);
    } else {
      Screen().SetCursor(row, column);
    }
    for (std::size_t i = from; i < end; ++i)
      Put(i < buffer_.size() ? static_cast<std::uint8_t>(buffer_[i]) : ' ');
  }

  void Put(std::uint8_t byte) {
    TextScreen& screen = Screen();
    int expected_row = screen.column() > TextScreen::kColumns ? screen.row() + 1
                                                              : screen.row();
    screen.PutGlyph(byte);
    start_row_ -= expected_row - screen.row();
  }

  const bool echo_;
  int start_row_ = 1;
  int start_column_ = 1;
  std::string buffer_;
  std::size_t position_ = 0;
  bool insert_ = false;
};

[[noreturn]] void BreakLine(LineEntry& entry) {
  entry.HideCursor();
  entry.CursorToEnd();
  DiscardTypedAhead();
  State().break_pending = false;
  throw RunEnd{RunEnd::Kind::kBreak, 0};
}

// Waits until a key is queued, for ReadLine: a break pending while nothing
// is queued ends the run, and the end of the input is failure 62.
void AwaitLineKey(LineEntry& entry) {
  Keyboard& keyboard = State();
  PumpAvailable();
  if (!keyboard.queue.empty()) return;
  entry.PlaceCursor();
  entry.ShowCursor();
  FlushScreen();
  while (keyboard.queue.empty()) {
    CheckHangUp();
    if (keyboard.break_pending) BreakLine(entry);
    int timeout_ms = ResolveEscapeIfDue();
    if (!keyboard.queue.empty()) break;
    TerminalIo::ReadResult result = Pump(timeout_ms);
    CheckHangUp(result);
    if (result == TerminalIo::ReadResult::kTimeout) ResolveEscapeIfDue();
    if (result == TerminalIo::ReadResult::kInterrupted) FlushScreen();
    if (result == TerminalIo::ReadResult::kEnd && keyboard.queue.empty() &&
        !keyboard.break_pending) {
      entry.HideCursor();
      Fail(kInputPastEnd);
    }
  }
  entry.HideCursor();
}

}  // namespace

void WatchForHangUp(bool on) { hang_up_watched = on ? 1 : 0; }

bool HangUpWatchedFromSignal() { return hang_up_watched != 0; }

void ResetKeyboard() {
  Keyboard& keyboard = State();
  keyboard.queue.clear();
  keyboard.decoder.Reset();
  keyboard.last_byte_ms = 0;
  keyboard.break_pending = false;
  hang_up_watched = 0;
}

void SetKeypadArrows(bool on) { State().decoder.set_keypad_arrows(on); }

Text ReadLine(std::string_view prompt) {
  Keyboard& keyboard = State();
  WriteAtCursor(prompt);
  LineEntry entry;
  std::string group;
  while (true) {
    // Keys typed before a hang-up are not entered: the line (a word, or the
    // answer to "Shall I Save It?") is left unfinished.
    CheckHangUp();
    if (keyboard.queue.empty()) AwaitLineKey(entry);
    Key key = TakeKey();
    if (IsCharacterKey(key)) {
      group.push_back(static_cast<char>(key.code));
      if (group.size() < kMaxGroup) {
        PumpAvailable();
        if (!keyboard.queue.empty()) continue;
      }
      entry.EnterCharacters(group);
      group.clear();
      entry.PlaceCursor();
      continue;
    }
    if (!group.empty()) {
      entry.EnterCharacters(group);
      group.clear();
    }
    LineEntry::Outcome outcome = entry.Handle(key);
    if (outcome == LineEntry::Outcome::kBreak) BreakLine(entry);
    entry.PlaceCursor();
    if (outcome == LineEntry::Outcome::kAccept) break;
  }
  entry.Finish();
  return entry.text();
}

Text PollKey() {
  Keyboard& keyboard = State();
  FlushScreen();
  while (true) {
    CheckHangUp();
    if (keyboard.queue.empty()) {
      TerminalIo::ReadResult result = PumpAvailable();
      CheckHangUp(result);
      if (keyboard.queue.empty()) {
        if (result == TerminalIo::ReadResult::kEnd)
          throw RunEnd{RunEnd::Kind::kNormal, 0};
        return {};
      }
    }
    Key key = TakeKey();
    switch (key.kind) {
      case Key::Kind::kOrdinary:
        return Text(1, static_cast<char>(key.code));
      case Key::Kind::kExtended:
        return Text{'\0', static_cast<char>(key.code)};
      case Key::Kind::kBell:
        break;  // a key without a PC code: nothing to report
    }
  }
}

void WaitSeconds(std::int32_t n) {
  Keyboard& keyboard = State();
  TerminalIo& io = Io();
  FlushScreen();
  const bool limited = n >= 1 && n <= 131071;
  std::int64_t deadline = 0;
  if (limited) {
    // The PC clock ticks 18.2 times a second: 18 ticks a second plus n/5
    // ticks rounded to the nearest (55 ticks for 3 seconds).
    std::int64_t ticks = 18LL * n + (n + 2) / 5;
    deadline = io.NowMilliseconds() + std::llround(ticks * 1000.0 / 18.2);
  }
  CheckHangUp(PumpAvailable());
  // A key already pressed ends the wait. An Esc still waiting for the rest
  // of its sequence is given that time, so that the key is known when the
  // wait ends.
  while (keyboard.queue.empty()) {
    CheckHangUp();
    int timeout_ms = -1;
    if (limited) {
      std::int64_t remaining = deadline - io.NowMilliseconds();
      if (remaining <= 0) return;
      timeout_ms = static_cast<int>(std::min<std::int64_t>(remaining, INT_MAX));
    }
    timeout_ms = ShorterTimeout(timeout_ms, ResolveEscapeIfDue());
    if (!keyboard.queue.empty()) return;
    TerminalIo::ReadResult result = Pump(timeout_ms);
    CheckHangUp(result);
    if (result == TerminalIo::ReadResult::kTimeout) ResolveEscapeIfDue();
    if (result == TerminalIo::ReadResult::kInterrupted) FlushScreen();
    if (result == TerminalIo::ReadResult::kEnd) {
      // No key can come any more: the pause takes its full time.
      if (limited && keyboard.queue.empty()) {
        std::int64_t remaining = deadline - io.NowMilliseconds();
        if (remaining > 0)
          io.SleepMilliseconds(
              static_cast<int>(std::min<std::int64_t>(remaining, INT_MAX)));
      }
      return;
    }
  }
}

std::vector<TerminalReply> AskTerminal(std::string_view question,
                                       int timeout_ms) {
  Keyboard& keyboard = State();
  TerminalIo& io = Io();
  keyboard.replies.clear();
  keyboard.collect_replies = true;
  io.Write(std::string(question) + "\x1b[c");
  const std::int64_t deadline = io.NowMilliseconds() + timeout_ms;
  auto answered = [&keyboard] {
    return std::any_of(keyboard.replies.begin(), keyboard.replies.end(),
                       [](const TerminalReply& reply) {
                         return reply.kind ==
                                TerminalReply::Kind::kDeviceAttributes;
                       });
  };
  while (!answered()) {
    const std::int64_t left = deadline - io.NowMilliseconds();
    if (left <= 0) break;
    if (Pump(static_cast<int>(left)) == TerminalIo::ReadResult::kEnd) break;
  }
  keyboard.collect_replies = false;
  std::vector<TerminalReply> replies;
  replies.swap(keyboard.replies);
  return replies;
}

void AcknowledgeKeystroke() {
  Keyboard& keyboard = State();
  TerminalIo& io = Io();
  FlushScreen();
  io.SleepMilliseconds(kAcknowledgePauseMs);
  DiscardTypedAhead();
  // One keystroke; a break counts as one too, since the run is ending.
  while (keyboard.queue.empty() && !keyboard.decoder.pending() &&
         !keyboard.break_pending) {
    TerminalIo::ReadResult result = Pump(-1);
    if (result == TerminalIo::ReadResult::kEnd) break;
  }
  // The rest of a key's sequence may still be on its way.
  if (keyboard.decoder.pending()) Pump(kEscapeWaitMs);
  DiscardTypedAhead();
  keyboard.break_pending = false;
}

}  // namespace jumb
