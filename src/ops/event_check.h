// The unattended event check (switch /E).
#ifndef JUMB_OPS_EVENT_CHECK_H_
#define JUMB_OPS_EVENT_CHECK_H_

#include <cstdint>

#include "console/console.h"
#include "files/run_files.h"
#include "files/word_database.h"
#include "runctl/error_trap.h"
#include "runctl/game_config.h"

namespace jumb {

// Reads the first config.CheckCount() records of the score file and ends the
// run, its progress on `console`: "NO ACTION REQUIRED !!" unless each shows
// `set_size` as its fourth item, else a rotation of `table`, all through the
// run's `files` and under their lock. Only the opening of the score file is
// decided by `trap` (armed for it alone).
[[noreturn]] void RunEventCheck(Console& console, ErrorTrap& trap,
                                RunFiles& files, WordTable& table,
                                const GameConfig& config,
                                std::int16_t set_size);

}  // namespace jumb

#endif  // JUMB_OPS_EVENT_CHECK_H_
