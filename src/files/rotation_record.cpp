#include "files/rotation_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "files/errno_map.h"
#include "files/file_access.h"
#include "files/file_deletion.h"
#include "files/file_names.h"
#include "files/file_replacement.h"
#include "files/os_files.h"
#include "files/word_database.h"
#include "shared/failure.h"

namespace jumb {

// The code area this module's failures are located in.
constexpr FailArea kFailArea = FailArea::kRecordChannels;

namespace {

constexpr std::string_view kRecordTarget = "JUMBLIX.ROT";
// The record's first line; its fields follow, each ended by a NUL byte.
constexpr std::string_view kRecordHeader = "jumbmain rotation 2\n";
constexpr std::size_t kRecordMaxSize = 8192;
constexpr std::size_t kMaxDoomed = 32;

bool IsRecordName(std::string_view entry) {
  return IsTemporaryFileOf(entry, kRecordTarget);
}

struct Record {
  std::string db_entry;  // the database's entry in the game directory
  std::string temp;      // the replacement's entry beside the database
  bool old_existed = false;
  FileIdentity old_db;       // the database replaced
  FileIdentity new_db;       // the replacement (device and inode)
  std::string puzzle_entry;  // the puzzle file's entry in the game directory
  FileIdentity new_puzzle;   // the puzzle file published (device and inode)
  std::vector<DoomedFile> doomed;
};

void PutIdentity(std::vector<std::string>& fields, const FileIdentity& id) {
  fields.push_back(std::to_string(id.dev));
  fields.push_back(std::to_string(id.ino));
  fields.push_back(std::to_string(id.mtime_sec));
  fields.push_back(std::to_string(id.mtime_nsec));
}

std::string Encode(const Record& r) {
  std::vector<std::string> fields = {r.db_entry, r.temp,
                                     r.old_existed ? "1" : "0"};
  PutIdentity(fields, r.old_db);
  PutIdentity(fields, r.new_db);
  fields.push_back(r.puzzle_entry);
  PutIdentity(fields, r.new_puzzle);
  fields.push_back(std::to_string(r.doomed.size()));
  for (const DoomedFile& f : r.doomed) {
    fields.push_back(f.kind == DoomedKind::kScore ? "S" : "U");
    fields.push_back(f.entry);
    PutIdentity(fields, f.identity);
  }
  std::string bytes(kRecordHeader);
  for (const std::string& field : fields) {
    bytes += field;
    bytes += '\0';
  }
  return bytes;
}

template <typename Number>
bool ParseNumber(const std::string& text, Number* value) {
  if (text.empty() || text.size() > 19) return false;
  unsigned long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  *value = static_cast<Number>(n);
  return static_cast<unsigned long long>(*value) == n;
}

// A name of the game directory itself: no path, no "." or "..".
bool IsPlainEntry(const std::string& entry) {
  return !entry.empty() && entry.size() < 256 && entry != "." &&
         entry != ".." && entry.find('/') == std::string::npos;
}

bool StandsFor(const std::string& entry, std::string_view dos_name) {
  if (!IsPlainEntry(entry)) return false;
  const std::optional<Text> dos = DosNameOfEntry(entry);
  return dos && *dos == dos_name;
}

class FieldReader {
 public:
  explicit FieldReader(std::vector<std::string> fields)
      : fields_(std::move(fields)) {}
  bool Next(std::string* out) {
    if (at_ >= fields_.size()) return false;
    *out = fields_[at_++];
    return true;
  }
  bool Identity(FileIdentity* id) {
    std::string a, b, c, d;
    return Next(&a) && Next(&b) && Next(&c) && Next(&d) &&
           ParseNumber(a, &id->dev) && ParseNumber(b, &id->ino) &&
           ParseNumber(c, &id->mtime_sec) && ParseNumber(d, &id->mtime_nsec);
  }
  bool AtEnd() const { return at_ == fields_.size(); }

 private:
  std::vector<std::string> fields_;
  std::size_t at_ = 0;
};

// A record's contents, checked: every name must be an entry of the game
// directory standing for the file it is recorded as, whoever wrote it.
bool Decode(std::string_view bytes, Record* r) {
  if (bytes.substr(0, kRecordHeader.size()) != kRecordHeader) return false;
  bytes.remove_prefix(kRecordHeader.size());
  std::vector<std::string> fields;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\0');
    if (end == std::string_view::npos) return false;
    fields.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  FieldReader in(std::move(fields));
  std::string existed, count_text;
  std::size_t count = 0;
  if (!in.Next(&r->db_entry) || !in.Next(&r->temp) || !in.Next(&existed) ||
      !in.Identity(&r->old_db) || !in.Identity(&r->new_db) ||
      !in.Next(&r->puzzle_entry) || !in.Identity(&r->new_puzzle) ||
      !in.Next(&count_text) || !ParseNumber(count_text, &count) ||
      count > kMaxDoomed) {
    return false;
  }
  if (!StandsFor(r->db_entry, kDatabaseFile) ||
      !StandsFor(r->puzzle_entry, kPuzzleFile) || !IsPlainEntry(r->temp) ||
      !IsTemporaryFileName(r->temp) || (existed != "0" && existed != "1")) {
    return false;
  }
  r->old_existed = existed == "1";
  for (std::size_t i = 0; i < count; ++i) {
    DoomedFile f;
    std::string kind;
    if (!in.Next(&kind) || !in.Next(&f.entry) || !in.Identity(&f.identity)) {
      return false;
    }
    if (kind != "S" && kind != "U") return false;
    f.kind = kind == "S" ? DoomedKind::kScore : DoomedKind::kUser;
    if (!StandsFor(f.entry,
                   f.kind == DoomedKind::kScore ? kScoreFile : kUserFile)) {
      return false;
    }
    r->doomed.push_back(std::move(f));
  }
  return in.AtEnd();
}

bool SameFile(const FileIdentity& a, const struct stat& info) {
  return a.dev == static_cast<unsigned long long>(info.st_dev) &&
         a.ino == static_cast<unsigned long long>(info.st_ino);
}

[[noreturn]] void FailErrno(int rc, FileAction action) {
  Fail(kFailArea, FailureForErrno(-rc, action));
}

// Where `entry` (of the game directory) leads for a deletion: the file the
// link rule finds, or, where the rule refuses the entry, the entry itself.
struct DeletionPlace {
  Handle dir;
  std::string name;
  struct stat info = {};
  bool exists = false;
  bool refused = false;  // the entry itself, the rule having refused it
};

DeletionPlace PlaceOf(const std::string& entry) {
  DeletionPlace place;
  try {
    FoundFile found = FindGameFile(".", entry, FileAction::kOpenInput);
    place.dir = std::move(found.dir);
    place.name = found.name;
    place.info = found.info;
    place.exists = found.exists;
    return place;
  } catch (const Failure& failure) {
    // Any failure but the rule's refusal is raised: an entry that could not
    // be looked at is not taken for another.
    if (failure.number != kPathFileAccessError) throw;
  }
  const int rc = os::LstatAt(AT_FDCWD, entry.c_str(), &place.info);
  if (rc == -ENOENT) return place;
  if (rc < 0) FailErrno(rc, FileAction::kOpenInput);
  const int dir = os::Open(".", O_PATH | O_DIRECTORY);
  if (dir < 0) FailErrno(dir, FileAction::kOpenInput);
  place.dir = Handle(dir);
  place.name = entry;
  place.refused = true;
  place.exists = S_ISREG(place.info.st_mode) || S_ISLNK(place.info.st_mode);
  return place;
}

}  // namespace

DirectorySet::~DirectorySet() {
  for (const Entry& e : dirs_) os::CloseHandle(e.fd);
}

bool DirectorySet::Add(int fd) {
  const int copy = os::OpenAt(fd, ".", O_RDONLY | O_DIRECTORY);
  if (copy < 0) return false;
  struct stat info;
  bool known = os::Fstat(copy, &info) < 0;
  for (const Entry& e : dirs_) {
    known = known || (e.dev == info.st_dev && e.ino == info.st_ino);
  }
  if (known) {
    os::CloseHandle(copy);
    return true;
  }
  dirs_.push_back({info.st_dev, info.st_ino, copy});
  return true;
}

bool DirectorySet::Contains(int fd) const {
  struct stat info;
  const int rc = os::Fstat(fd, &info);
  if (rc < 0) FailErrno(rc, FileAction::kOpenInput);
  for (const Entry& e : dirs_) {
    if (e.dev == info.st_dev && e.ino == info.st_ino) return true;
  }
  return false;
}

std::vector<int> DirectorySet::fds() const {
  std::vector<int> fds;
  for (const Entry& e : dirs_) fds.push_back(e.fd);
  return fds;
}

int DirectorySet::SyncAll() const {
  int first = 0;
  for (const Entry& e : dirs_) {
    const int rc = os::Fsync(e.fd);
    if (first == 0) first = rc;
  }
  return first;
}

std::vector<DoomedFile> GatherDoomedFiles() {
  std::vector<DoomedFile> doomed;
  for (const HostEntry& match : FindHostEntries(
           ".", "JUMBLIX.*", true, FileAction::kDelete, kFailArea)) {
    DoomedFile f;
    if (match.normal == kScoreFile) {
      f.kind = DoomedKind::kScore;
    } else if (match.normal == kUserFile) {
      f.kind = DoomedKind::kUser;
    } else {
      continue;
    }
    f.entry = match.entry;
    const DeletionPlace place = PlaceOf(f.entry);
    if (!place.exists) continue;
    f.identity = IdentityOf(place.info);
    doomed.push_back(std::move(f));
  }
  return doomed;
}

bool DeleteDoomedFile(const DoomedFile& file, const DirectorySet& allowed,
                      DirectorySet& changed) {
  const DeletionPlace place = PlaceOf(file.entry);
  if (!place.exists) return false;
  if (IdentityOf(place.info) != file.identity) {
    // A link recorded as followed and refused now (or a refusal met on its
    // way) cannot be judged: it is reported, never taken for done.
    if (place.refused && S_ISLNK(place.info.st_mode)) {
      Fail(kFailArea, kPathFileAccessError);
    }
    return false;
  }
  if (!allowed.Contains(place.dir.get())) Fail(kFailArea, kPermissionDenied);
  // A refusal of the host while the file is there fails as itself (never
  // the 53 of a missing file, which the rotation would skip).
  if (!DeleteEntryAt(place.dir.get(), place.name)) return false;
  changed.Add(place.dir.get());
  return true;
}

RotationRecord::~RotationRecord() {
  if (fd_ >= 0) os::Close(fd_);
}

void RotationRecord::Write(const FileReplacement& database,
                           const FileIdentity& puzzle,
                           const std::vector<DoomedFile>& doomed,
                           const DirectorySet& dirs) {
  Record r;
  const std::optional<std::string> entry =
      FindHostEntry(".", kDatabaseFile, FileAction::kCommit);
  r.db_entry = entry ? *entry : std::string(kDatabaseFile);
  r.temp = database.temp();
  r.old_existed = database.target_existed();
  r.old_db = database.target_identity();
  r.new_db = database.TemporaryIdentity();
  const std::optional<std::string> puzzle_entry =
      FindHostEntry(".", kPuzzleFile, FileAction::kCommit);
  r.puzzle_entry = puzzle_entry ? *puzzle_entry : std::string(kPuzzleFile);
  r.new_puzzle = puzzle;
  r.doomed = doomed;
  const std::string bytes = Encode(r);
  int fd = -EEXIST;
  for (int attempt = 0; fd == -EEXIST && attempt < 100; ++attempt) {
    name_ = TemporaryFileName(kRecordTarget);
    fd = CreateLockedTemporaryFile(AT_FDCWD, name_);
  }
  if (fd < 0) {
    name_.clear();
    FailErrno(fd, FileAction::kCommit);
  }
  fd_ = fd;
  std::string_view left = bytes;
  int rc = 0;
  while (rc == 0 && !left.empty()) {
    const ssize_t n = os::Write(fd_, left.data(), left.size());
    if (n < 0) rc = static_cast<int>(n);
    if (n == 0) rc = -EIO;
    if (n > 0) left.remove_prefix(static_cast<std::size_t>(n));
  }
  if (rc == 0) rc = os::Fsync(fd_);
  if (rc == 0) rc = dirs.SyncAll();
  if (rc < 0) {
    // Not durable, so not relied on: nothing of the rotation has happened
    // that the record would have to finish.
    os::UnlinkAt(AT_FDCWD, name_.c_str());
    name_.clear();
    os::Close(fd_);
    fd_ = -1;
    FailErrno(rc, FileAction::kCommit);
  }
}

void RotationRecord::Finish() {
  if (name_.empty()) return;
  // Not synced: a record that comes back after a power loss is found done
  // (its files gone or changed since) and goes with the next run.
  os::UnlinkAt(AT_FDCWD, name_.c_str());
  name_.clear();
  os::Close(fd_);
  fd_ = -1;
}

namespace {

// A listing of one locked directory: the dead files of the names it may
// tidy, checked as plain regular files of one link before anything opens
// them.
struct Listed {
  std::vector<std::string> records;
  std::vector<std::string> temps;
};

// Reads a whole record file (open as `fd`), at most kRecordMaxSize + 1
// bytes; a negated errno on failure.
int ReadRecordBytes(int fd, std::string* bytes) {
  char buffer[1024];
  for (;;) {
    const ssize_t n = os::Read(fd, buffer, sizeof buffer);
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return 0;
    bytes->append(buffer, static_cast<std::size_t>(n));
    if (bytes->size() > kRecordMaxSize) return 0;
  }
}

// Whether `entry` is a regular file of one link, that is: no FIFO, device,
// directory, link of someone's, nor a hard link to a file elsewhere. 1 or 0,
// or a negated errno when it cannot be looked at.
int PlainFile(int dir, const std::string& entry) {
  struct stat info;
  const int rc = os::LstatAt(dir, entry.c_str(), &info);
  if (rc < 0) return rc;
  return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

// Opens dead file `entry` of `dir` and takes its writer's lock: a
// descriptor, -EWOULDBLOCK for a live writer's, another negated errno.
// Where the file system refuses locks the file counts as dead.
int OpenDead(int dir, const std::string& entry) {
  const int fd = os::OpenAt(dir, entry.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fd;
  struct stat info;
  int rc = os::Fstat(fd, &info);
  if (rc == 0 && (!S_ISREG(info.st_mode) || info.st_nlink != 1)) rc = -EPERM;
  if (rc == 0) rc = os::Flock(fd, LOCK_EX | LOCK_NB);
  if (rc < 0 && LocksRefused(-rc)) rc = 0;
  if (rc == 0) return fd;
  os::CloseHandle(fd);
  return rc;
}

class Tidy {
 public:
  Tidy(int game_dir, const DirectorySet& dirs, const DirectorySet& locked)
      : game_dir_(game_dir), dirs_(dirs), locked_(locked) {}

  // Finishes the record open as `fd`, or finds it moot (it may go then);
  // a failure, which keeps it, is raised.
  void Finish(int fd) {
    std::string bytes;
    int rc = ReadRecordBytes(fd, &bytes);
    if (rc < 0) FailErrno(rc, FileAction::kOpenInput);
    Record r;
    if (bytes.size() > kRecordMaxSize || !Decode(bytes, &r)) return;
    // The database is found again by the link rule; a refusal now is the
    // rotation's own failure to report, as it would be the rotation's.
    const FoundFile db = FindGameFile(".", r.db_entry, FileAction::kOpenInput);
    if (!IsTemporaryFileOf(r.temp, db.name)) return;
    // A database in a directory the lock does not hold cannot be looked at
    // now: the record stays, as for a lock not taken.
    if (!dirs_.Contains(db.dir.get())) Fail(kFailArea, kPermissionDenied);
    const bool db_is_old = r.old_existed
                               ? db.exists && IdentityOf(db.info) == r.old_db
                               : !db.exists;
    struct stat temp;
    rc = os::LstatAt(db.dir.get(), r.temp.c_str(), &temp);
    if (rc < 0 && rc != -ENOENT) FailErrno(rc, FileAction::kCommit);
    const bool temp_there = rc == 0 && S_ISREG(temp.st_mode) &&
                            temp.st_nlink == 1 && SameFile(r.new_db, temp);
    if (temp_there && db_is_old) {
      // The rename was decided but lost. Where the new puzzle file is in
      // place, the record was durable with it (the file synced before it):
      // the rename is made now. Otherwise the power went before the
      // puzzle file's rename was durable: the database stays the old one
      // and the temporary file goes, as though nothing had begun.
      const FoundFile puzzle =
          FindGameFile(".", r.puzzle_entry, FileAction::kOpenInput);
      if (!puzzle.exists || !SameFile(r.new_puzzle, puzzle.info)) {
        rc = os::UnlinkAt(db.dir.get(), r.temp.c_str());
        if (rc < 0 && rc != -ENOENT) FailErrno(rc, FileAction::kCommit);
        return;
      }
      rc = os::RenameAt(db.dir.get(), r.temp.c_str(), db.name.c_str());
      if (rc < 0) FailErrno(rc, FileAction::kCommit);
      changed_.Add(db.dir.get());
    } else if (rc != -ENOENT || db_is_old || !db.exists) {
      return;
    }
    // In the rotation's order: the score files, then the user files.
    for (DoomedKind kind : {DoomedKind::kScore, DoomedKind::kUser}) {
      for (const DoomedFile& f : r.doomed) {
        if (f.kind != kind) continue;
        try {
          DeleteDoomedFile(f, dirs_, changed_);
        } catch (Failure& failure) {
          failure.operation = kind == DoomedKind::kScore
                                  ? FailedOperation::kScoreFileDelete
                                  : FailedOperation::kUserFileDelete;
          throw;
        }
      }
    }
    // The deletions are durable before the record goes.
    rc = changed_.SyncAll();
    if (rc < 0) FailErrno(rc, FileAction::kCommit);
  }

  TidyResult Run() {
    TidyResult result;
    Listed game;
    const int listed = List(game_dir_, true, &game);
    if (listed < 0) {
      result.unfinished = FailureAt(listed, FileAction::kOpenInput);
      return result;
    }
    bool game_changed = false;
    for (const std::string& entry : game.records) {
      std::optional<Failure> failure;
      const bool done = FinishEntry(entry, &failure, &game_changed);
      if (!done && failure && !result.unfinished) result.unfinished = failure;
    }
    if (game_changed) os::Fsync(game_dir_);
    // A record that stays may name a temporary file it needs: the dead
    // temporary files wait for a tidy that finishes every record.
    if (result.unfinished) return result;
    if (SameDirectoryIn(locked_, game_dir_)) RemoveDead(game_dir_, game.temps);
    for (int dir : locked_.fds()) {
      if (SameDirectory(dir, game_dir_)) continue;
      Listed other;
      if (List(dir, false, &other) == 0) RemoveDead(dir, other.temps);
    }
    return result;
  }

  // Finishes record `entry` of the game directory: whether it went; a
  // failure that keeps it is left in `failure`.
  bool FinishEntry(const std::string& entry, std::optional<Failure>* failure,
                   bool* changed) {
    const int plain = PlainFile(game_dir_, entry);
    if (plain == -ENOENT) return true;
    if (plain < 0) {
      *failure = FailureAt(plain, FileAction::kOpenInput);
      return false;
    }
    // A name of the record's naming that is no regular file of one link
    // (a FIFO, a link, a directory, a hard link to a file elsewhere) is no
    // record of this program, which makes none of them: it is left alone,
    // unopened.
    if (plain == 0) return true;
    const int fd = OpenDead(game_dir_, entry);
    if (fd == -EWOULDBLOCK) return false;  // a live run's
    if (fd == -ENOENT) return true;
    if (fd < 0) {
      *failure = FailureAt(fd, FileAction::kOpenInput);
      return false;
    }
    const Handle file(fd);
    try {
      Finish(fd);
    } catch (const Failure& f) {
      *failure = f;
      return false;
    }
    // Done with: the record goes, before its lock does.
    if (os::UnlinkAt(game_dir_, entry.c_str()) == 0) *changed = true;
    return true;
  }

  void AddTarget(Handle dir, std::string name) {
    targets_.push_back({std::move(dir), std::move(name)});
  }

 private:
  struct Target {
    Handle dir;
    std::string name;
  };

  static Failure FailureAt(int rc, FileAction action) {
    try {
      FailErrno(rc, action);
    } catch (Failure& failure) {
      failure.operation = FailedOperation::kScoreFileDelete;
      return failure;
    }
  }

  static bool SameDirectoryIn(const DirectorySet& set, int dir) {
    for (int fd : set.fds()) {
      if (SameDirectory(fd, dir)) return true;
    }
    return false;
  }

  static bool SameDirectory(int a, int b) {
    struct stat x, y;
    return os::Fstat(a, &x) == 0 && os::Fstat(b, &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
  }

  // The entries of `dir` the clean-up may look at, from one listing; a
  // listing that fails is a negated errno (what was listed is not used:
  // a record missed would let its temporary file go).
  int List(int dir, bool game, Listed* listed) {
    std::vector<std::string> names;
    for (const Target& t : targets_) {
      if (SameDirectory(t.dir.get(), dir)) names.push_back(t.name);
    }
    if (game) {
      names.emplace_back(kDatabaseFile);
      names.emplace_back(kPuzzleFile);
    }
    int error = 0;
    DIR* listing = os::OpenDirAt(dir, &error);
    if (listing == nullptr) return -error;
    std::string entry;
    while (os::ReadDir(listing, &entry, &error)) {
      if (game && IsRecordName(entry)) {
        listed->records.push_back(entry);
        continue;
      }
      for (const std::string& name : names) {
        if (IsTemporaryFileOf(entry, name)) {
          listed->temps.push_back(entry);
          break;
        }
      }
    }
    os::CloseDir(listing);
    return -error;
  }

  static void RemoveDead(int dir, const std::vector<std::string>& temps) {
    bool changed = false;
    for (const std::string& entry : temps) {
      if (PlainFile(dir, entry) != 1) continue;
      const int fd = OpenDead(dir, entry);
      if (fd < 0) continue;
      const Handle file(fd);
      // The file goes before its lock does.
      changed = os::UnlinkAt(dir, entry.c_str()) == 0 || changed;
    }
    if (changed) os::Fsync(dir);
  }

  int game_dir_;
  const DirectorySet& dirs_;
  const DirectorySet& locked_;
  DirectorySet changed_;
  std::vector<Target> targets_;
};

}  // namespace

TidyResult TidyLockedGame(int game_dir, const DirectorySet& dirs,
                          const DirectorySet& locked) {
  Tidy tidy(game_dir, dirs, locked);
  // The names whose temporary files may be taken in a directory a link
  // leads to: the entries the database and the puzzle file are found at.
  for (std::string_view name : {kDatabaseFile, kPuzzleFile}) {
    if (std::optional<FoundFile> found =
            TryFindGameFile(".", std::string(name))) {
      const int dir = os::OpenAt(found->dir.get(), ".", O_RDONLY | O_DIRECTORY);
      if (dir >= 0) tidy.AddTarget(Handle(dir), found->name);
    }
  }
  return tidy.Run();
}

}  // namespace jumb
