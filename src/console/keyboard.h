// The keyboard half of the console: the key queue filled from the terminal
// through the key decoder, Ctrl+Break (the interrupt signal) recorded as
// pending, the watched hang-up, and the ways the program takes keys: an
// edited line (ReadLine), the next key (PollKey), a pause that a key ends
// (WaitSeconds), the acknowledgement keystroke, and the terminal's answers
// taken whenever they come. Every wait for input goes through one wait loop,
// which pumps the terminal, gives a lone Esc its time to become a key, and sees
// a break, the end of input and the hang-up. The console owns the keyboard,
// hands a line entry the screen model that echoes it, and draws the screen
// when the keyboard says it waits (KeyWaitScreen); the keyboard writes
// nothing to the terminal itself.
#ifndef JUMB_CONSOLE_KEYBOARD_H_
#define JUMB_CONSOLE_KEYBOARD_H_

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "console/key_decoder.h"
#include "console/terminal_io.h"
#include "console/terminal_questions.h"
#include "console/text_screen.h"
#include "shared/text.h"

namespace jumb {

struct LineEditChange;

// How a wait for keys ended. The keyboard only reports it; run control
// decides what it means for the run (runctl/key_input.h).
enum class InputEnd {
  kAccepted,    // the line was entered, the key taken, the pause is over
  kBreak,       // Ctrl-C or Ctrl+Break at a line prompt
  kEndOfInput,  // standard input has ended and nothing is queued
  kHangUp,      // the watched hang-up (see WatchForHangUp)
};

struct KeyInput {
  InputEnd end = InputEnd::kAccepted;
  Text text;       // the line entered, or the key taken ("" for none)
  int signal = 0;  // for kHangUp: the signal that ends the run
};

// The screen's side of the waits for keys, which the console that owns the
// screen provides: the keyboard says when it is about to wait and what came
// while it waited; the console decides what to draw and when.
class KeyWaitScreen {
 public:
  virtual ~KeyWaitScreen() = default;
  // Input is about to be waited for, or a bell of line input has sounded
  // (it goes out with the frame it ends): what the program has written is
  // to be on view.
  virtual void BeforeWait() = 0;
  // How long the coming read may wait before the screen must be drawn
  // again with no input (negative: no limit). Asked before each read of a
  // wait for keys.
  virtual int RedrawDueInMs() = 0;
  // A read of a wait for keys has ended: `interrupted` by a signal (a
  // resize), `answered`: it brought an answer of the terminal.
  virtual void AfterRead(bool interrupted, bool answered) = 0;
};

class Keyboard {
 public:
  // The keyboard of `io`'s standard input, as at the start of a run: no
  // key queued, no break pending, the hang-up not watched.
  explicit Keyboard(TerminalIo& io);
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // One edited line after `prompt`, both written on `screen`; the entry is
  // echoed there where `echo` (standard output is the terminal). Ends with
  // kBreak on Ctrl-C or Ctrl+Break (the cursor at the end of the entry,
  // typed-ahead keys discarded), with kEndOfInput when the input ends
  // before Enter.
  KeyInput ReadLine(TextScreen& screen, bool echo, std::string_view prompt);
  // The next queued key: "", one byte, or NUL and a scan code; kEndOfInput
  // once the input has ended and no key is left.
  KeyInput PollKey();
  // Waits n seconds (no limit for n <= 0 or n >= 131072), or until a key is
  // pressed; the key stays queued. With the input at its end the pause
  // takes its full time (kEndOfInput).
  KeyInput WaitSeconds(std::int32_t n);
  // For the acknowledgement prompt: a short pause, every typed-ahead key
  // discarded, one keystroke waited for (not echoed) and discarded, then
  // whatever is still pending discarded.
  void AcknowledgeKeystroke();
  // The screen side of the waits for keys (null: none), which must outlive
  // the keyboard's use.
  void SetScreen(KeyWaitScreen* screen) { screen_ = screen; }
  // Hands every answer of the terminal found among the keys to
  // `questions`, whenever it comes, and the question it leads to to `ask`,
  // which sends it (the console: the one writer to the terminal). Null:
  // answers are dropped.
  void TakeAnswersFor(TerminalQuestions* questions,
                      std::function<void(const std::string&)> ask) {
    questions_ = questions;
    ask_ = std::move(ask);
  }
  // Reads the input until `answered` holds or the clock reaches
  // `deadline_ms`. Keys typed on the way are queued as keys.
  void AwaitAnswers(std::int64_t deadline_ms,
                    const std::function<bool()>& answered);
  // For the end of a run: reads the input while answers are awaited and
  // their time is not up, but only while no key stands in their way: with
  // input already waiting, or once a key arrives, it stops, so that keys
  // typed ahead stay in the input for whatever reads next.
  void AwaitLastAnswers();

  // Whether a break has come (Ctrl-C or Ctrl+Break typed, or the
  // interrupt), without waiting: if so it is taken, with every key typed
  // ahead of it, and true returned. Other keys stay queued.
  bool TakeBreak();

  // Tells the key decoder what the terminal's keypad and cursor keys send
  // (TerminalFamily::keypad_arrows and keypad_editing; the cursor keys are
  // in application mode where keypad-transmit mode is set).
  void SetKeypad(const TerminalFamily& family) {
    decoder_.set_keypad_arrows(family.keypad_arrows);
    decoder_.set_application_cursor(family.keypad_transmit);
    decoder_.set_keypad_editing(family.keypad_editing);
  }
  // Tells the key decoder the terminal's 8-bit charset (see
  // KeyDecoder::set_eight_bit).
  void SetEightBit(const std::array<std::uint8_t, 128>* table) {
    decoder_.set_eight_bit(table);
  }

  // The hang-up: SIGHUP or SIGTERM recorded by the program's handler, or
  // the terminal's input gone (its end, or EIO). While it is watched, a key
  // wait (ReadLine, PollKey, WaitSeconds) that finds one, or begins after
  // one, ends with kHangUp and the signal: the recorded one, SIGHUP for a
  // terminal that is gone. Unwatched, the end of input means what it
  // always did. Watched by the add-words dialogue only; the signal handler
  // learns it through the terminal (TerminalIo::SetHangUpWatched).
  void WatchForHangUp(bool on);

 private:
  // What ends a wait for input besides its own condition.
  struct WaitRule {
    std::optional<std::int64_t> deadline_ms;  // on the terminal's clock
    bool watch_hang_up = true;  // the watched hang-up ends it (kHangUp)
    bool break_ends = false;    // a pending break ends it (kBreak)
    // A lone Esc becomes its key once its time is up. Off where the bytes
    // pending may be the start of a terminal's answer, or are the
    // keystroke.
    bool escape_timeout = true;
    // The screen side is told of each read (KeyWaitScreen); off where the
    // wait is not for keys.
    bool redraws = false;
  };
  enum class WaitEnd { kDone, kTimeout, kBreak, kEnd, kHangUp };
  struct LineInput;
  // What a wait waits for: a reference to the caller's condition (a lambda
  // that outlives the wait), called without copying it.
  class Condition {
   public:
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Condition>)
        Condition(const F& condition)  // NOLINT: converts, as a lambda does
        : object_(&condition), call_([](const void* object) {
            return static_cast<bool>((*static_cast<const F*>(object))());
          }) {}
    bool operator()() const { return call_(object_); }

   private:
    const void* object_;
    bool (*call_)(const void*);
  };

  WaitEnd Wait(const WaitRule& rule, Condition done, int& hang_up_signal);
  // A wait that only `done` or the deadline ends: not the hang-up, and the
  // bytes of an unfinished key stay pending (they may be a terminal's
  // answer, or the keystroke awaited).
  void WaitOnlyFor(std::optional<std::int64_t> deadline_ms, Condition done);
  int HangUpNow(TerminalIo::ReadResult result = TerminalIo::ReadResult::kBytes);
  TerminalIo::ReadResult Pump(int timeout_ms);
  TerminalIo::ReadResult PumpAvailable();
  bool MoreMayBeWaiting();
  int ResolveEscapeIfDue();
  void QueueKeys(const std::vector<Key>& keys);
  void DiscardTypedAhead();
  bool KeyQueued() const { return !queue_.empty(); }
  Key TakeKey();
  void BeforeWait();
  void Show(LineInput& line, const LineEditChange& change);
  KeyInput BreakLine(LineInput& line);
  std::optional<KeyInput> AwaitLineKey(LineInput& line, bool input_empty);

  TerminalIo& io_;
  std::deque<Key> queue_;
  KeyDecoder decoder_;
  std::vector<Key> decoded_;       // the keys of the last block, storage reused
  std::int64_t last_byte_ms_ = 0;  // when the decoder's pending bytes came
  bool break_pending_ = false;
  bool hang_up_watched_ = false;
  TerminalQuestions* questions_ = nullptr;
  KeyWaitScreen* screen_ = nullptr;
  std::function<void(const std::string&)> ask_;
  bool answer_taken_ = false;  // by the last read
  // The last read took a terminal's block (in the current line entry).
  bool block_read_ = false;
};

}  // namespace jumb

#endif  // JUMB_CONSOLE_KEYBOARD_H_
