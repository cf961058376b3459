// The operator's main menu.
#ifndef JUMB_OPS_MAIN_MENU_H_
#define JUMB_OPS_MAIN_MENU_H_

#include <cstdint>

#include "console/console.h"
#include "files/run_files.h"
#include "files/word_database.h"
#include "ops/random_source.h"
#include "runctl/error_trap.h"

namespace jumb {

// Draws the menu on `console`, reads a choice and dispatches, until X ends the
// run: A runs the dialogue on `table` with draws from `draws`; C arms `trap`
// for the rest of the run and rotates `table` by `set_size`; both work on the
// run's `files`. Never returns normally.
[[noreturn]] void RunMainMenu(Console& console, ErrorTrap& trap,
                              RunFiles& files, WordTable& table,
                              PositionSource& draws, std::int16_t set_size);

}  // namespace jumb

#endif  // JUMB_OPS_MAIN_MENU_H_
