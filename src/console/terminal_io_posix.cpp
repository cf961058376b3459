// The POSIX terminal: file descriptors 0 and 1, termios raw mode, poll()
// with a self-pipe for the two signals, TIOCGWINSZ and the monotonic clock.
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "console/terminal_io.h"

namespace jumb {
namespace {

// The console's global state: what the signal handlers reach (the signal
// flags, the wake pipe, the restore bytes and the settings to put back).
// Only async-signal-safe things touch it from a handler.
volatile sig_atomic_t g_break = 0;
volatile sig_atomic_t g_resize = 0;
volatile sig_atomic_t g_hang_up = 0;
// Whether the handler of SIGHUP and SIGTERM only records the signal (the
// add-words dialogue watches for the hang-up).
volatile sig_atomic_t g_hang_up_watched = 0;
volatile sig_atomic_t g_raw_active = 0;
// Output post-processing was turned off on standard output's own terminal
// (one that is not standard input's).
volatile sig_atomic_t g_output_raw_active = 0;
volatile sig_atomic_t g_output_terminal = 0;
int g_wake_pipe[2] = {-1, -1};
struct termios g_saved_termios;
struct termios g_saved_output_termios;

// What a signal-time restore writes: end a synchronized frame, the
// terminal's own character set in G0 (a frame cut short on an 8-bit
// terminal may have left the line-drawing set in), default colours, the
// user's cursor shape (set by SetShapeRestore), cursor shown,
// xterm's meta-sends-escape back at its default (off), the keypad in normal
// mode. Its first ESC also ends any control sequence a frame may have left
// half-written. Built before the signals can arrive; read-only after.
constexpr char kRestoreHead[] = "\x1b[?2026l\x1b(B\x1b[0m";
constexpr char kRestoreTail[] = "\x1b[?25h\x1b[?1036l";
char g_signal_restore[128];
volatile sig_atomic_t g_signal_restore_size = 0;

// The most one read of a terminal's input takes.
constexpr std::size_t kReadBlock = 4096;

// Modes for the run: Alt+key as Esc and the key (xterm), and
// keypad-transmit mode (what full-screen programs use: cursor keys in
// application mode, the keypad in application mode, so that st sends its
// editing keys as VT220 keys).
constexpr char kMetaOn[] = "\x1b[?1036h";
constexpr char kMetaOff[] = "\x1b[?1036l";
constexpr char kKeypadOn[] = "\x1b[?1h\x1b=";
constexpr char kKeypadOff[] = "\x1b[?1l\x1b>";

// The restore bytes are rewritten once the user's cursor shape is known; the
// signals that write them wait meanwhile, so that a handler never sends a
// half-written restore (nor none at all).
void PrepareSignalRestore(std::string_view shape, bool keypad) {
  std::string bytes = kRestoreHead;
  bytes += shape;
  bytes += kRestoreTail;
  if (keypad) bytes += kKeypadOff;
  if (bytes.size() > sizeof g_signal_restore) return;
  sigset_t termination, previous;
  sigemptyset(&termination);
  sigaddset(&termination, SIGTERM);
  sigaddset(&termination, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &termination, &previous);
  std::memcpy(g_signal_restore, bytes.data(), bytes.size());
  g_signal_restore_size = static_cast<sig_atomic_t>(bytes.size());
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Once a signal has asked the run to end (g_hang_up, or the handler's own
// restore), a terminal that has stopped reading must not hold the run: each
// write then waits at most this long for the terminal to take its bytes,
// and after one has given up nothing more is written.
constexpr int kEndingWriteWaitMs = 1000;
volatile sig_atomic_t g_output_abandoned = 0;

std::int64_t MonotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes while the run is ending: a byte at a time, each once poll() says
// the terminal takes output, so that no write() can block (a terminal with
// room for one byte takes it at once), all within kEndingWriteWaitMs.
// Async-signal-safe.
void WriteWithin(int fd, const char* data, std::size_t size) {
  const std::int64_t deadline = MonotonicMilliseconds() + kEndingWriteWaitMs;
  while (size > 0 && !g_output_abandoned) {
    const std::int64_t left = deadline - MonotonicMilliseconds();
    struct pollfd p = {fd, POLLOUT, 0};
    const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
        (p.revents & POLLOUT) == 0) {
      g_output_abandoned = 1;
      return;
    }
    const ssize_t n = write(fd, data, 1);
    if (n == 1) {
      ++data;
      --size;
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      g_output_abandoned = 1;
      return;
    }
  }
}

// `ending`: a signal has asked the run to end (see WriteWithin); so has a
// recorded hang-up. Until then a terminal that does not take output
// (Ctrl+S) pauses the program, and output that is no terminal is always
// written whole.
void WriteAll(int fd, const char* data, std::size_t size, bool ending) {
  while (size > 0) {
    if ((ending || g_hang_up != 0) && g_output_terminal) {
      const int saved = errno;
      WriteWithin(fd, data, size);
      errno = saved;
      return;
    }
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor shared with another process: wait until
      // it takes more.
      struct pollfd p = {fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;  // output is gone; nothing can be reported
    }
  }
}

// Whether two descriptors are the same terminal device.
bool SameTerminal(int a, int b) {
  struct stat sa;
  struct stat sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

void Wake() {
  if (g_wake_pipe[1] >= 0) {
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] ssize_t n = write(g_wake_pipe[1], &byte, 1);
    errno = saved;
  }
}

extern "C" void OnInterrupt(int) {
  g_break = 1;
  Wake();
}

extern "C" void OnWindowChange(int) {
  g_resize = 1;
  Wake();
}

class PosixTerminalIo : public TerminalIo {
 public:
  PosixTerminalIo() : input_tty_(isatty(0) == 1), output_tty_(isatty(1) == 1) {}
  ~PosixTerminalIo() override { RestoreMode(); }

  bool InputIsTerminal() const override { return input_tty_; }
  bool OutputIsTerminal() const override { return output_tty_; }
  TerminalFamily Family() const override {
    const char* term = std::getenv("TERM");
    return FamilyOfTerminal(term == nullptr ? "" : term,
                            std::getenv("STY") != nullptr,
                            std::getenv("TMUX") != nullptr);
  }

  // The program itself keeps the C locale: only the codeset is read, and
  // LC_CTYPE is put back at once, so that nothing else (case rules,
  // number formats) follows the user's locale.
  std::string LocaleCodeset() const override {
    const char* current = setlocale(LC_CTYPE, nullptr);
    const std::string saved = current == nullptr ? "C" : current;
    std::string codeset;
    if (setlocale(LC_CTYPE, "") != nullptr) codeset = nl_langinfo(CODESET);
    setlocale(LC_CTYPE, saved.c_str());
    return codeset.empty() ? "ANSI_X3.4-1968" : codeset;
  }

  void SetShapeRestore(std::string_view bytes) override {
    PrepareSignalRestore(bytes, keypad_);
  }

  void Write(std::string_view bytes) override {
    WriteAll(1, bytes.data(), bytes.size(), false);
  }

  ReadResult Read(std::string& bytes, int timeout_ms) override {
    struct pollfd fds[2] = {{0, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
    const nfds_t count = g_wake_pipe[0] >= 0 ? 2 : 1;
    const int ready = poll(fds, count, timeout_ms < 0 ? -1 : timeout_ms);
    if (ready < 0) {
      return errno == EINTR ? ReadResult::kInterrupted : ReadResult::kEnd;
    }
    if (count == 2 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
      }
      return ReadResult::kInterrupted;
    }
    if (ready == 0) return ReadResult::kTimeout;
    // A terminal's input is read in blocks of what has arrived: a key's
    // sequence or a paste comes in one read. Other input (a pipe, a file)
    // one byte at a time: what the program does not take stays there for
    // whatever reads next, as a script that feeds it expects.
    char buffer[kReadBlock];
    const std::size_t size = input_tty_ ? sizeof buffer : 1;
    ssize_t n;
    do {
      n = read(0, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return ReadResult::kTimeout;
    }
    if (n <= 0) return ReadResult::kEnd;
    bytes.append(buffer, static_cast<std::size_t>(n));
    return ReadResult::kBytes;
  }

  // A poll of standard input alone, without waiting. (FIONREAD would ask
  // without a poll, but on a terminal it takes the terminal's settings lock
  // for writing, which the kernel worker that has just handed over the
  // key may still hold: line input, which looks after every character,
  // echoed later with it.)
  bool InputWaiting() override {
    struct pollfd p = {0, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
  }

  void GetSize(int& rows, int& columns) override {
    struct winsize size;
    std::memset(&size, 0, sizeof size);
    if (ioctl(1, TIOCGWINSZ, &size) != 0 && ioctl(0, TIOCGWINSZ, &size) != 0) {
      rows = 0;
      columns = 0;
      return;
    }
    rows = size.ws_row;
    columns = size.ws_col;
  }

  void EnterRawMode() override {
    if (active_) return;
    active_ = true;
    if (g_wake_pipe[0] < 0 && pipe(g_wake_pipe) == 0) {
      for (int fd : g_wake_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
    }
    g_break = 0;
    g_resize = 0;
    // No SA_RESTART: a signal ends a wait in poll() at once.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, &old_interrupt_);
    action.sa_handler = OnWindowChange;
    sigaction(SIGWINCH, &action, &old_window_change_);

    if (input_tty_ && tcgetattr(0, &g_saved_termios) == 0) {
      // Marked before the change: a signal between the two finds the saved
      // settings and puts them back, which is harmless if nothing changed.
      g_raw_active = 1;
      struct termios raw = g_saved_termios;
      // The program handles every key itself: Ctrl-C, Ctrl-S, Ctrl-Q and
      // CR arrive as typed, nothing is echoed, each byte is read at once.
      raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
      raw.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      // The renderer writes exactly the bytes the terminal is to get (CR LF
      // where it means both); post-processing would turn each LF into a
      // second CR LF.
      raw.c_oflag &= ~OPOST;
      // TCSANOW keeps keys typed before the start: they are the first
      // keystrokes of the run.
      if (tcsetattr(0, TCSANOW, &raw) != 0) g_raw_active = 0;
    }
    if (output_tty_ && !(g_raw_active && SameTerminal(0, 1)) &&
        tcgetattr(1, &g_saved_output_termios) == 0) {
      struct termios out = g_saved_output_termios;
      out.c_oflag &= ~OPOST;
      // Marked before the change, as the input's settings are.
      g_output_raw_active = 1;
      if (tcsetattr(1, TCSANOW, &out) != 0) g_output_raw_active = 0;
    }
    if (output_tty_) {
      // xterm's save and restore of a mode (CSI ? Pm s / r) would put back
      // the user's own setting, but several emulators take CSI ? ... r for
      // a scrolling region and choke on it; the modes are set and reset.
      keypad_ = Family().keypad_transmit;
      // No shape yet: the console says which one to give back
      // (SetShapeRestore) before it changes any.
      PrepareSignalRestore("", keypad_);
      // From here a signal's restore is what the modes (RunModes, which
      // the console writes next) need undone.
      g_output_terminal = 1;
    }
  }

  std::string RunModes(bool on) const override {
    if (!output_tty_) return {};
    if (on) return std::string(kMetaOn) + (keypad_ ? kKeypadOn : "");
    return std::string(kMetaOff) + (keypad_ ? kKeypadOff : "");
  }

  void RestoreMode() override {
    if (!active_) return;
    active_ = false;
    if (output_tty_) g_output_terminal = 0;
    // Draining waits for the terminal to take every byte: not once a signal
    // is ending the run, when the terminal may have stopped reading.
    const int when = g_hang_up != 0 ? TCSANOW : TCSADRAIN;
    if (g_raw_active) {
      tcsetattr(0, when, &g_saved_termios);
      g_raw_active = 0;
    }
    if (g_output_raw_active) {
      tcsetattr(1, when, &g_saved_output_termios);
      g_output_raw_active = 0;
    }
    sigaction(SIGINT, &old_interrupt_, nullptr);
    sigaction(SIGWINCH, &old_window_change_, nullptr);
  }

  // steady_clock is CLOCK_MONOTONIC here; sleep_for resumes after signals.
  std::int64_t NowMilliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void SleepMilliseconds(int ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  bool TakeBreak() override {
    if (!g_break) return false;
    g_break = 0;
    return true;
  }

  bool TakeResize() override {
    if (!g_resize) return false;
    g_resize = 0;
    return true;
  }

  int HangUpSignal() override { return g_hang_up; }
  void SetHangUpWatched(bool on) override { g_hang_up_watched = on ? 1 : 0; }

 private:
  bool input_tty_;
  bool output_tty_;
  bool active_ = false;
  bool keypad_ = false;  // keypad-transmit mode was set
  struct sigaction old_interrupt_;
  struct sigaction old_window_change_;
};

}  // namespace

std::unique_ptr<TerminalIo> MakePosixTerminalIo() {
  return std::make_unique<PosixTerminalIo>();
}

void RestorePosixTerminalFromSignal() {
  if (g_output_terminal) {
    WriteAll(1, g_signal_restore,
             static_cast<std::size_t>(g_signal_restore_size), true);
  }
  if (g_raw_active) tcsetattr(0, TCSANOW, &g_saved_termios);
  if (g_output_raw_active) tcsetattr(1, TCSANOW, &g_saved_output_termios);
}

bool PosixHangUpWatchedFromSignal() { return g_hang_up_watched != 0; }

void NotePosixHangUpFromSignal(int signal_number) {
  g_hang_up = signal_number;
  Wake();
}

}  // namespace jumb
