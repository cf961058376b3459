// Start-up: the program-wide texts, the command line, the configuration and
// the choice of mode.
#ifndef JUMB_RUNCTL_STARTUP_H_
#define JUMB_RUNCTL_STARTUP_H_

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "files/run_files.h"
#include "runctl/game_config.h"
#include "shared/text.h"

namespace jumb {

inline constexpr std::string_view kProductTitle = "    WORD JUMBLIX";
inline constexpr std::string_view kVersionText = "v2.6";
inline constexpr std::string_view kDateText = "02/15/93";

enum class RunMode { kMenu, kEvent };

// What start-up settles for the rest of the run.
struct RunSettings {
  RunMode mode = RunMode::kMenu;
  // The configuration as loaded (the event check reads its check count).
  GameConfig config;
  // Entry 11 as derived at start-up.
  std::int16_t set_size = 0;
};

// The command-line text: the arguments joined with single blanks, leading
// blanks removed, a to z upper-cased, at most 126 characters.
Text CommandLineText(int argc, const char* const* argv);

// Start-up steps 1 to 6, in section 0: clears the screen of `console`, takes
// the command line (ending the run with "CONFIGURATION FILE NAME MISSING....."
// when it has no full stop), loads the configuration through the run's `files`
// and derives the set size. Returns the mode to run with the configuration and
// the set size.
RunSettings StartUp(Console& console, RunFiles& files, int argc,
                    const char* const* argv);

}  // namespace jumb

#endif  // JUMB_RUNCTL_STARTUP_H_
