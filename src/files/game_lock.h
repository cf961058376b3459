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
// A game file that is a followed symbolic link is replaced in the directory
// its link leads to: that directory is locked too, so two game directories
// whose files link to one shared set exclude each other. The directories
// are locked in one order (by device and inode number), so two runs never
// wait for each other in a circle.
//
// The wait is one blocking flock() per directory, which the kernel serves
// about in the order the waiters came. A bounded wait (about 5 seconds) is
// ended by a timer; the lock still held then fails with 70 "Permission
// denied" in the current section. The operator's wait (AcquireWatched) has
// no bound; it waits in a helper thread, or in the calling thread where no
// thread can start. Where a directory cannot be opened or its file system
// refuses the lock (any flock() error but EWOULDBLOCK and EINTR: EBADF,
// ENOLCK, EINVAL, EOPNOTSUPP; NFS does so), the run goes on without it.
//
// The links are followed before the wait; once every lock is taken they are
// followed again, and where they lead elsewhere now the locks go and are
// taken anew (a few times, then failure 70 as for a lock held past the
// bound), so that a file is only ever replaced in a locked directory.
//
// The lock only locks: what dead runs left is tidied by the run once it
// holds the lock (files/run_files.h).
#ifndef JUMB_FILES_GAME_LOCK_H_
#define JUMB_FILES_GAME_LOCK_H_

#include <string>
#include <utility>
#include <vector>

namespace jumb {

enum class GameLockState {
  kFree,      // no hold
  kLocked,    // held, every directory locked
  kUnlocked,  // held, but a directory refused the lock
};

// What a wait without bound does while another run holds the lock: it is
// told, about every kIntervalMs, how long the wait has lasted so far. It may
// end the wait by throwing; the lock is then not taken and the exception
// goes on to the caller of AcquireWatched.
class LockWaitWatch {
 public:
  static constexpr int kIntervalMs = 50;
  virtual ~LockWaitWatch() = default;
  virtual void Waiting(int waited_ms) = 0;
};

// The lock of the game in the current directory. Several objects may exist
// (a test takes the lock as two runs would); each has its own descriptors.
class GameLock {
 public:
  // How long a run waits for the lock, in milliseconds.
  static constexpr int kWaitMs = 5000;

  // `replaced` are the names (in the current directory) of the files that
  // runs replace: where one is a followed link, its target's directory is
  // locked as well.
  explicit GameLock(std::vector<std::string> replaced = {})
      : replaced_(std::move(replaced)) {}
  // Gives back every hold.
  ~GameLock() { Drop(); }
  GameLock(const GameLock&) = delete;
  GameLock& operator=(const GameLock&) = delete;

  // Takes a hold: the lock itself when none is held, else one more hold.
  // Fails with 70 when the lock stays held by another process past the
  // bound.
  void Acquire();
  // As Acquire, but the wait has no bound and `watch` is told about it.
  void AcquireWatched(LockWaitWatch& watch);
  // Gives back one hold; the last one releases the lock. Never fails.
  void Release();
  // Gives back every hold at once (the ends of the run, before any prompt).
  void Drop();
  GameLockState state() const { return state_; }
  // Held: descriptors of the directories of the lock set (the game
  // directory among them, when it opened) that are locked, and of those
  // whose file system refused the lock.
  const std::vector<int>& directories() const { return fds_; }
  const std::vector<int>& unlocked_directories() const { return unlocked_; }
  int holds() const { return holds_; }

  // The bound on the wait, kWaitMs unless a test shortened it (0 restores
  // kWaitMs).
  int wait_ms() const { return wait_ms_ > 0 ? wait_ms_ : kWaitMs; }
  void SetWaitForTesting(int ms) { wait_ms_ = ms; }

 private:
  void Take(LockWaitWatch* watch);
  void ReleaseAll();

  std::vector<std::string> replaced_;
  GameLockState state_ = GameLockState::kFree;
  int holds_ = 0;
  std::vector<int> fds_;       // the locked directories
  std::vector<int> unlocked_;  // the others of the lock set
  int wait_ms_ = 0;
};

}  // namespace jumb

#endif  // JUMB_FILES_GAME_LOCK_H_
