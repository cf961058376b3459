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
// A run that finds the lock held waits for it up to its bound (about 5
// seconds) and then fails with 70 "Permission denied" in the current
// section. Where the directory cannot be opened or its file system refuses
// the lock (any flock() error but EWOULDBLOCK and EINTR: EBADF, ENOLCK,
// EINVAL, EOPNOTSUPP; NFS does so), the run goes on unlocked.
//
// Taking the lock (not a nested hold) first completes a rotation that a
// killed run had decided (files/rotation_marker.h), then removes the
// temporary files that dead writers left in the directory
// (RemoveDeadTemporaryFiles). An unlocked run does neither.
#ifndef JUMB_FILES_GAME_LOCK_H_
#define JUMB_FILES_GAME_LOCK_H_

namespace jumb {

class ChannelTable;

enum class GameLockState {
  kFree,      // no hold
  kLocked,    // held, the directory locked
  kUnlocked,  // held, but the directory refused the lock
};

// The lock of the game in the current directory. Several objects may exist
// (a test takes the lock as two runs would); each has its own descriptor.
class GameLock {
 public:
  // How long a run waits for the lock, in milliseconds.
  static constexpr int kWaitMs = 5000;

  // `channels` are the files this lock's holder works on; they must outlive
  // the lock.
  explicit GameLock(ChannelTable& channels) : channels_(channels) {}
  // Gives back every hold.
  ~GameLock() { Drop(); }
  GameLock(const GameLock&) = delete;
  GameLock& operator=(const GameLock&) = delete;

  // Takes a hold: the lock itself when none is held, else one more hold.
  // Fails with 70 when the lock stays held by another process past the
  // bound.
  void Acquire();
  // Gives back one hold; the last one releases the lock, after abandoning
  // any output channel still open (only a failure leaves one). Never fails.
  void Release();
  // Gives back every hold at once (the ends of the run, before any prompt).
  void Drop();
  GameLockState state() const { return state_; }

  // The bound on the wait, kWaitMs unless a test shortened it (0 restores
  // kWaitMs).
  int wait_ms() const { return wait_ms_ > 0 ? wait_ms_ : kWaitMs; }
  void SetWaitForTesting(int ms) { wait_ms_ = ms; }

 private:
  bool LockDirectory(int fd);
  void ReleaseAll();

  ChannelTable& channels_;
  GameLockState state_ = GameLockState::kFree;
  int holds_ = 0;
  int fd_ = -1;
  int wait_ms_ = 0;
};

// One hold for the lifetime of the object.
class GameLockHold {
 public:
  explicit GameLockHold(GameLock& lock) : lock_(lock) { lock_.Acquire(); }
  ~GameLockHold() { lock_.Release(); }
  GameLockHold(const GameLockHold&) = delete;
  GameLockHold& operator=(const GameLockHold&) = delete;

 private:
  GameLock& lock_;
};

}  // namespace jumb

#endif  // JUMB_FILES_GAME_LOCK_H_
