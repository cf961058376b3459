// The lock of the game: one exclusive advisory lock on the game's directory
// (the current directory, where JUMBLIX.DAT lives), so that two runs on one
// game never interleave their file work.
//
// The lock is flock() on a read-only descriptor of the directory itself: no
// file is added to the game, and the kernel releases the lock when its
// holder dies, so a killed run never leaves the game locked. Holds nest: the
// run takes the lock once, and a step that already holds it only counts one
// more hold (a second flock() on another descriptor would wait for the
// first).
//
// A run that finds the lock held waits for it up to GameLockWaitMs() and
// then fails with 70 "Permission denied" in the current section. Where the
// directory cannot be opened or its file system refuses the lock (any
// flock() error but EWOULDBLOCK and EINTR: EBADF, ENOLCK, EINVAL,
// EOPNOTSUPP; NFS does so), the run goes on unlocked.
//
// Taking the lock (not a nested hold) first removes the temporary files a
// killed run left in the directory: while the lock is held no other writer
// exists, so every such file is stale. An unlocked run removes nothing.
#ifndef JUMB_FILES_GAME_LOCK_H_
#define JUMB_FILES_GAME_LOCK_H_

#include <string_view>

namespace jumb {

enum class GameLockState {
  kFree,      // no hold
  kLocked,    // held, the directory locked
  kUnlocked,  // held, but the directory refused the lock
};

// Takes a hold: the lock itself when none is held, else one more hold.
// Fails with 70 when the lock stays held by another process past the bound.
void AcquireGameLock();
// Gives back one hold; the last one releases the lock, after abandoning any
// output channel still open (only a failure leaves one). Never fails.
void ReleaseGameLock();
// Gives back every hold at once (the ends of the run, before any prompt).
void DropGameLock();
GameLockState CurrentGameLockState();

// One hold for the lifetime of the object.
class GameLockHold {
 public:
  GameLockHold() { AcquireGameLock(); }
  ~GameLockHold() { ReleaseGameLock(); }
  GameLockHold(const GameLockHold&) = delete;
  GameLockHold& operator=(const GameLockHold&) = delete;
};

// Whether a directory entry is a temporary file of this program's own
// naming: "." + a DOS name + ".tmp-" + a non-empty suffix.
bool IsTemporaryFileName(std::string_view entry);

// How long a run waits for the lock, in milliseconds (about 5 seconds), and
// a shorter bound for tests (0 restores the normal one).
int GameLockWaitMs();
void SetGameLockWaitForTesting(int ms);

}  // namespace jumb

#endif  // JUMB_FILES_GAME_LOCK_H_
