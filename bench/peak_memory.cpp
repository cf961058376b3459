// The program's peak resident memory (the kernel's maximum resident set
// size of the process) with a full database of long words: 1000 answers of
// 240 letters, loaded by the add-words dialogue, which finds the table full,
// saves it and returns to the menu; then the program is left. Beside it the
// same run that only shows the menu and leaves, and /bin/true: the cost of
// starting a process at all (and the floor of the figures: a forked child
// counts the bench's pages until it starts the program). Each in a UTF-8 and
// in the C locale.
//
//   bench_peak_memory [jumbmain]
//
// (default: ./jumbmain, as run from the build folder).
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_start.h"

namespace {

constexpr int kAnswers = 1000;
constexpr int kLetters = 240;
constexpr int kRuns = 5;

// A database of kAnswers distinct answers of kLetters letters, each stored
// with its reverse as the scrambled word and its point value (the letters'
// codes less 60 each).
std::string FullDatabase() {
  std::string bytes;
  for (int i = 0; i < kAnswers; ++i) {
    std::string answer;
    int points = 0;
    for (int k = 0; k < kLetters; ++k) {
      // The first letters spell the number, so that no two are the same.
      const int digit = k < 3 ? (i / (k == 0   ? 1
                                      : k == 1 ? 26
                                               : 676)) %
                                    26
                              : (i * 7 + k * 3) % 26;
      answer += static_cast<char>('A' + digit);
      points += 'A' + digit - 60;
    }
    const std::string scrambled(answer.rbegin(), answer.rend());
    bytes += scrambled + "," + answer + ", " + std::to_string(points) + " \r\n";
  }
  return bytes;
}

// Reads from `master` until `text` has arrived `times` times in all that
// was read; false when the program stops writing for 10 s or ends first.
bool ReadUntil(int master, std::string& seen, const std::string& text,
               int times) {
  for (;;) {
    int found = 0;
    for (std::size_t at = seen.find(text); at != std::string::npos;
         at = seen.find(text, at + 1)) {
      ++found;
    }
    if (found >= times) return true;
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
}

void Type(int master, const std::string& keys) {
  if (write(master, keys.data(), keys.size()) < 0) std::perror("write");
}

// The peak resident memory in KiB of one run of `argv` in `folder` under
// `locale`; `full` runs the add-words dialogue first. -1 when the run did
// not go as planned.
long PeakKiB(const std::vector<std::string>& argv, const std::string& folder,
             const char* locale, bool interactive, bool full) {
  int master = -1;
  const pid_t pid = jumb_bench::StartOnPty(
      argv, folder, [locale] { setenv("LC_ALL", locale, 1); }, master);
  if (pid < 0) return -1;
  bool ok = true;
  if (interactive) {
    const std::string prompt = "Your Choice: ";
    std::string seen;
    ok = ReadUntil(master, seen, prompt, 1);
    if (ok && full) {
      Type(master, "A\r");
      ok = ReadUntil(master, seen, "DATABASE IS FULL", 1);
      // Any key ends the pause after the message.
      if (ok) Type(master, "\r");
      ok = ok && ReadUntil(master, seen, prompt, 2);
    }
    if (ok) Type(master, "X\r");
    // Drains the terminal until the program has closed it.
    while (ok && ReadUntil(master, seen, "\x01never\x01", 1)) {
    }
  }
  int status = 0;
  struct rusage usage = {};
  if (!ok || wait4(pid, &status, WNOHANG, &usage) != pid) {
    // Still running after its terminal went quiet: not a run to count.
    if (ok) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (wait4(pid, &status, WNOHANG, &usage) != pid) {
      ok = false;
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
    }
  }
  close(master);
  if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

long Median(std::vector<long> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const std::string program = fs::absolute(argc > 1 ? argv[1] : "./jumbmain");
  const fs::path folder = fs::temp_directory_path() /
                          ("jumb_peak_memory_" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "GAME.CFG", std::ios::binary)
      << "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n5\r\n12\r\n0\r\n";
  // Written once and copied for each run: the bench's own memory, which a
  // forked child holds until it starts the program, stays small.
  const fs::path full = folder / "FULL.DAT";
  std::ofstream(full, std::ios::binary) << FullDatabase();
  std::printf(
      "peak resident memory (maximum resident set size), median of %d runs;\n"
      "database: %d answers of %d letters, %ju bytes\n",
      kRuns, kAnswers, kLetters,
      static_cast<std::uintmax_t>(fs::file_size(full)));
  std::printf("  %-44s %10s %10s\n", "", "C.UTF-8", "C");
  struct Row {
    const char* name;
    std::vector<std::string> argv;
    bool interactive, full;
  };
  const Row rows[] = {
      {"/bin/true", {"/bin/true"}, false, false},
      {"menu, then exit", {program, "GAME.CFG"}, true, false},
      {"full database loaded and saved, then exit",
       {program, "GAME.CFG"},
       true,
       true},
  };
  int failures = 0;
  for (const Row& row : rows) {
    long peak[2];
    const char* locales[] = {"C.UTF-8", "C"};
    for (int l = 0; l < 2; ++l) {
      std::vector<long> runs;
      for (int i = 0; i < kRuns; ++i) {
        // A fresh copy of the database each time: the save rewrites it.
        fs::copy_file(full, folder / "JUMBLIX.DAT",
                      fs::copy_options::overwrite_existing);
        runs.push_back(
            PeakKiB(row.argv, folder, locales[l], row.interactive, row.full));
      }
      peak[l] = Median(runs);
      if (*std::min_element(runs.begin(), runs.end()) < 0) ++failures;
    }
    std::printf("  %-44s %7ld KiB %7ld KiB\n", row.name, peak[0], peak[1]);
  }
  fs::remove_all(folder);
  if (failures > 0)
    std::printf("%d of the runs did not go as planned\n", failures);
  std::printf("goal: at most 4096 KiB with the full database\n");
  return failures > 0 ? 1 : 0;
}
