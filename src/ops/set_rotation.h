// Set rotation: the next set of words becomes the puzzle file.
#ifndef JUMB_OPS_SET_ROTATION_H_
#define JUMB_OPS_SET_ROTATION_H_

#include <cstdint>

#include "console/console.h"
#include "files/run_files.h"
#include "files/word_database.h"
#include "runctl/error_trap.h"

namespace jumb {

// Loads JUMBLIX.DAT into `table`, writes its first `set_size` words to the
// puzzle file and the rest back to the database, then deletes the score and
// user files, all through the run's `files` and under their lock, with the
// rotation's record (files/rotation_record.h) kept from before the
// database's rename until the deletions are durable. A set size below 1
// fails with 5 "Illegal function call" before anything else (no file read
// or written, the screen as it was). Too few words end the run with "NOT
// ENOUGH WORDS IN DATABASE". A dead run's rotation the lock's tidy could not
// finish (files.unfinished_rotation) is reported first, as the deletion it
// belongs to, and nothing is rotated. A deletion's failure
// is decided at once by `trap` (a missing file is skipped when the trap is
// armed) and leaves the record for the next run; every other failure is
// raised. The progress lines go to `console`. Returns once the rotation is
// complete.
void RunSetRotation(Console& console, ErrorTrap& trap, RunFiles& files,
                    WordTable& table, std::int16_t set_size);

}  // namespace jumb

#endif  // JUMB_OPS_SET_ROTATION_H_
