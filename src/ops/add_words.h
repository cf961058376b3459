// The add-words dialogue (menu choice A).
#ifndef JUMB_OPS_ADD_WORDS_H_
#define JUMB_OPS_ADD_WORDS_H_

#include <vector>

#include "console/console.h"
#include "files/run_files.h"
#include "files/word_database.h"
#include "ops/random_source.h"

namespace jumb {

// Clears the screen of `console` and draws the database box with `count` at row
// 6, column 62 (in the menu's section, the caller's restored after).
void ShowDatabaseBox(Console& console, int count);
// The whole dialogue; loads JUMBLIX.DAT into `table`, scrambles each new
// word with positions from `draws`, saves the table to JUMBLIX.DAT and
// returns. The database is loaded and saved through the run's `files` and
// under their lock, never held while a key is awaited. The save waits for
// the lock as long as another run holds it, saying so on the screen after a
// second; Ctrl+Break there ends the run as a break (RunEnd{kBreak}). When
// another run rewrote JUMBLIX.DAT meanwhile, the save appends the
// dialogue's words to the database as it is now (leaving out answers it
// already holds) instead of writing the loaded table back, and counts on
// the screen the words that no longer fit. A hang-up (SIGHUP, SIGTERM, the
// terminal gone) at any moment after the database is loaded, the save's
// wait included, saves the words confirmed so far as 0 does (the same
// unbounded wait) and then ends the run by throwing RunEnd{kHangUp,
// signal}; a second signal ends the run at once (the program's handler); a
// break saves nothing.
void RunAddWords(Console& console, RunFiles& files, WordTable& table,
                 PositionSource& draws);

// The save's merge when another run has rewritten the database: appends to
// `table` the records of `added`, in their order, except those whose answer
// the table already holds (an answer added earlier in the list included).
// Returns how many did not fit in the table's capacity; those are left out.
int MergeAddedWords(WordTable& table, const std::vector<WordRecord>& added);

}  // namespace jumb

#endif  // JUMB_OPS_ADD_WORDS_H_
