// How long the first screen takes in a pseudo-terminal that never answers
// the program's questions (as expect or pexpect scripts, `script`), beside
// /bin/echo in the same pseudo-terminal: the cost of a process there.
//
//   bench_first_screen [jumbmain [game folder]]
//
// (defaults: ./jumbmain and ../demo, as run from the build folder). The game
// folder is copied to a temporary one for the runs.
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pty_start.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from the start of `argv` in a new 80x25 pseudo-terminal
// until `until` has been written (negative: it never was, within 5 s).
double MillisecondsUntil(const std::vector<std::string>& argv,
                         const std::string& folder, const std::string& until,
                         const char* locale) {
  int master = -1;
  const Clock::time_point start = Clock::now();
  const pid_t pid = jumb_bench::StartOnPty(
      argv, folder, [locale] { setenv("LC_ALL", locale, 1); }, master);
  if (pid < 0) return -1;
  std::string seen;
  double ms = -1;
  while (ms < 0) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.find(until) != std::string::npos)
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start)
               .count();
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  return ms;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const std::string program = fs::absolute(argc > 1 ? argv[1] : "./jumbmain");
  const fs::path demo = argc > 2 ? argv[2] : "../demo";
  const fs::path folder = fs::temp_directory_path() /
                          ("jumb_first_screen_" + std::to_string(getpid()));
  fs::create_directories(folder);
  for (const fs::directory_entry& entry : fs::directory_iterator(demo))
    fs::copy(entry.path(), folder / entry.path().filename());

  constexpr int kRuns = 21;
  const std::string prompt = "Your Choice: ";
  // A Latin-1 locale, where one is installed (JUMB_LATIN1_LOCALE names
  // another; LOCPATH is handed on).
  const char* latin1_name = std::getenv("JUMB_LATIN1_LOCALE");
  const std::string latin1 =
      latin1_name != nullptr ? latin1_name : "en_US.ISO-8859-1";
  const locale_t probe = newlocale(LC_CTYPE_MASK, latin1.c_str(), nullptr);
  const bool has_latin1 = probe != nullptr;
  if (probe != nullptr) freelocale(probe);
  std::vector<double> echo, utf8, c_locale, latin1_locale;
  for (int i = 0; i < kRuns; ++i) {
    echo.push_back(
        MillisecondsUntil({"/bin/echo", prompt}, folder, prompt, "C.UTF-8"));
    utf8.push_back(
        MillisecondsUntil({program, "GAME.CFG"}, folder, prompt, "C.UTF-8"));
    c_locale.push_back(
        MillisecondsUntil({program, "GAME.CFG"}, folder, prompt, "C"));
    if (has_latin1) {
      latin1_locale.push_back(MillisecondsUntil({program, "GAME.CFG"}, folder,
                                                prompt, latin1.c_str()));
    }
  }
  fs::remove_all(folder);
  const double echo_ms = Median(echo);
  std::printf("pseudo-terminal that never answers, median of %d runs:\n",
              kRuns);
  std::printf("  /bin/echo                      %7.2f ms\n", echo_ms);
  std::printf("  first screen, UTF-8 locale     %7.2f ms  (%.2f x echo)\n",
              Median(utf8), Median(utf8) / echo_ms);
  // Where the locale leaves the encoding open the probe goes out, but the
  // menu (all ASCII) does not wait for its answer.
  std::printf("  first screen, C locale         %7.2f ms  (%.2f x echo)\n",
              Median(c_locale), Median(c_locale) / echo_ms);
  if (has_latin1) {
    std::printf("  first screen, %-16s %7.2f ms  (%.2f x echo)\n",
                latin1.c_str(), Median(latin1_locale),
                Median(latin1_locale) / echo_ms);
  } else {
    std::printf("  first screen, Latin-1 locale   (%s not installed)\n",
                latin1.c_str());
  }
  return 0;
}
