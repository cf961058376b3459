// Starting a program on a pseudo-terminal of its own, for the benchmarks
// that time what a user at a terminal sees.
#ifndef JUMB_BENCH_PTY_START_H_
#define JUMB_BENCH_PTY_START_H_

#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace jumb_bench {

// Starts `argv` (a path, or a name looked up in PATH) in `folder` on a new
// 80x25 pseudo-terminal with TERM=xterm, after `prepare` has run in the
// child (its environment, its terminal's settings on descriptor 0). Returns
// the child's process id, -1 when none could be started; `master` is the
// pseudo-terminal's master side.
inline pid_t StartOnPty(const std::vector<std::string>& argv,
                        const std::string& folder,
                        const std::function<void()>& prepare, int& master) {
  struct winsize size = {25, 80, 0, 0};
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid != 0) return pid;
  if (chdir(folder.c_str()) != 0) _exit(127);
  setenv("TERM", "xterm", 1);
  if (prepare) prepare();
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

}  // namespace jumb_bench

#endif  // JUMB_BENCH_PTY_START_H_
