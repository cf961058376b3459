// The seam between the console and the operating system: standard input and
// output, whether each is a terminal, its size, raw mode, the clock and the
// two asynchronous events (interrupt = Ctrl+Break, resize). The real one is
// POSIX (PosixTerminalIo); tests use a scripted fake.
#ifndef JUMB_CONSOLE_TERMINAL_IO_H_
#define JUMB_CONSOLE_TERMINAL_IO_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace jumb {

// What the console needs to know of the kind of terminal it runs on.
struct TerminalFamily {
  // Shows the cursor shapes of DECSCUSR (CSI Ps SP q), as far as its name
  // tells; a terminal that reports its shape when asked gets them anyway.
  bool cursor_shapes = true;
  // Puts the user's cursor shape back where the terminal was not asked or
  // did not say: CSI 0 SP q where 0 means the configured shape (xterm,
  // VTE, tmux), a steady block where 0 is a blinking block (rxvt, st,
  // GNU screen).
  std::string_view shape_restore = "\x1b[0 q";
  // The shape the terminal reports when nothing has set one, whatever its
  // user configured (kitty: 1, a blinking block); that answer is given back
  // as shape_restore, which the terminal takes for the configured shape.
  // 0: every answer is the shape in force.
  char unset_shape_answer = 0;
  // What gives the user's shape back where the terminal reports the
  // VT100's level (1) and no shape; empty: shape_restore. Among terminals
  // with xterm-like names only Konsole's older emulation answers so
  // (qterminal and the other QTermWidget terminals; xterm, VTE, Konsole and
  // PuTTY report higher levels): it takes CSI 0 SP q for a blinking block
  // and has no reset to its configured shape, so it gets its default back,
  // a steady block.
  std::string_view vt100_shape_restore = {};
  // May be asked for its device attributes and its cursor shape. Not inside
  // GNU screen, which answers the attributes itself and passes the rest on,
  // so the outer terminal's answer would come after it.
  bool may_ask = false;
  // Draws its cursor in the default foreground colour whatever the cell's
  // colours (stock rxvt-unicode: black on the black background of this
  // program's screens). The edit cursor is then drawn as a cell of its own.
  bool drawn_cursor = false;
  // Erases in the current background colour (the terminfo "bce"
  // property); without it every blank must be written.
  bool erases_in_background = false;
  // Is put in keypad-transmit mode for the run: st only, whose normal mode
  // sends Esc [ 4 h and Esc [ P for Ins and Del. Elsewhere the mode does
  // harm: mlterm, zutty, Eterm and rxvt then send the digits' codes for
  // the keypad's editing keys with NumLock off, and Eterm sends Ctrl+Left
  // and Ctrl+Right as plain arrows; their normal mode sends what the
  // decoder reads as editing keys.
  bool keypad_transmit = false;
  // In keypad-transmit mode sends Esc O x, r, v, t for the keypad's arrow
  // keys (st), which elsewhere are its digits.
  bool keypad_arrows = false;
  // In its normal keypad mode sends the digits as digits, and Esc O and a
  // keypad letter for the keypad's editing keys once NumLock has been
  // toggled (Eterm).
  bool keypad_editing = false;
  // Shows each byte it is sent as a character of its own, whatever the
  // locale (Eterm): it is drawn as an 8-bit terminal in every locale, in
  // the locale's charset where that is an 8-bit one and in ISO-8859-1 where
  // it is UTF-8. What it sends follows the locale as for any terminal
  // (UTF-8 in a UTF-8 locale).
  bool shows_bytes = false;
};

// The family of a terminal named `term` (TERM), inside GNU screen or tmux
// or neither.
TerminalFamily FamilyOfTerminal(std::string_view term, bool in_screen,
                                bool in_tmux);

class TerminalIo {
 public:
  enum class ReadResult {
    kBytes,        // at least one byte was appended
    kTimeout,      // nothing arrived in time
    kEnd,          // input has ended (not a terminal, end of file)
    kInterrupted,  // a signal arrived (check TakeBreak / TakeResize)
  };

  virtual ~TerminalIo() = default;

  virtual bool InputIsTerminal() const = 0;
  virtual bool OutputIsTerminal() const = 0;
  virtual TerminalFamily Family() const { return {}; }
  // The character set of the user's locale (LC_CTYPE's codeset, as
  // nl_langinfo names it), which says how the terminal encodes characters
  // unless the terminal itself says otherwise.
  virtual std::string LocaleCodeset() const { return "UTF-8"; }

  // Writes all bytes to standard output in one go. Once a hang-up signal
  // is recorded, a terminal that takes no output is waited for at most 1 s,
  // and after that nothing more is written to it.
  virtual void Write(std::string_view bytes) = 0;

  // The rest has the behaviour of an output-only stand-in unless a terminal
  // says otherwise: input has ended, the size is unknown, there is no mode
  // to change, the clock stands still and no signal ever arrives.

  // Waits at most timeout_ms (negative: without limit) for input and appends
  // what has arrived: one poll and one read. The POSIX seam reads a
  // terminal in blocks (up to 4096 bytes) and other input one byte per
  // call, so that input the program never asks for stays where it is.
  virtual ReadResult Read(std::string& /*bytes*/, int /*timeout_ms*/) {
    return ReadResult::kEnd;
  }

  // Whether input has arrived that no read has taken yet.
  virtual bool InputWaiting() { return false; }

  // The terminal's size in rows and columns (0 when unknown, taken as 80x25).
  virtual void GetSize(int& rows, int& columns) {
    rows = 0;
    columns = 0;
  }

  // Raw keyboard mode and output without post-processing (a line feed is
  // a line feed only) for the run, and their restoration (idempotent).
  virtual void EnterRawMode() {}
  virtual void RestoreMode() {}
  // The bytes that set (`on`) and reset the terminal's modes for the run
  // (Alt as an Esc prefix, keypad-transmit mode where the terminal needs
  // it), which the console writes first and last; the signal-time restore
  // resets them too. Empty where standard output is no terminal.
  virtual std::string RunModes(bool /*on*/) const { return {}; }
  // The bytes that give the user's cursor shape back, for an end of the run
  // by a signal (empty: the shape is not touched).
  virtual void SetShapeRestore(std::string_view /*bytes*/) {}

  // A monotonic clock in milliseconds.
  virtual std::int64_t NowMilliseconds() { return 0; }
  virtual void SleepMilliseconds(int /*ms*/) {}

  // The interrupt signal (this system's Ctrl+Break) and a resize, each
  // recorded when it happens and taken once.
  virtual bool TakeBreak() { return false; }
  virtual bool TakeResize() { return false; }
  // A hang-up signal (SIGHUP or SIGTERM) recorded by the program's handler
  // through NotePosixHangUpFromSignal, 0 when none. It is never taken: once
  // recorded it stays for the rest of the run.
  virtual int HangUpSignal() { return 0; }
  // Whether the hang-up is watched (Keyboard::WatchForHangUp), for the
  // program's handler of SIGHUP and SIGTERM (PosixHangUpWatchedFromSignal).
  virtual void SetHangUpWatched(bool /*on*/) {}
};

// The POSIX terminal of the process (file descriptors 0 and 1).
std::unique_ptr<TerminalIo> MakePosixTerminalIo();

// Async-signal-safe: if a POSIX terminal is in raw mode, writes the bytes
// prepared at the start restoring colours, cursor shape and visibility and
// the keypad, and puts back the terminal settings saved at EnterRawMode.
// Does nothing otherwise.
void RestorePosixTerminalFromSignal();

// Async-signal-safe: records `signal_number` as the hang-up signal of the
// POSIX terminal and wakes any wait for its input.
void NotePosixHangUpFromSignal(int signal_number);
// Async-signal-safe: whether the keyboard watches for the hang-up now.
bool PosixHangUpWatchedFromSignal();

}  // namespace jumb

#endif  // JUMB_CONSOLE_TERMINAL_IO_H_
