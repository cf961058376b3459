// Symbolic links, FIFOs and other special files in place of a game file, and
// the temporary names of replaced files.
#include "files/file_access.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "files/file_replacement.h"
#include "files/os_files.h"
#include "files/rotation_record.h"
#include "files/run_files.h"
#include "files/scratch_dir.h"
#include "shared/numbered_text.h"

namespace jumb {
namespace {

// The tidy a run makes once it has locked the game directory `dir`.
void TidyDirectory(int dir) {
  DirectorySet dirs;
  dirs.Add(dir);
  TidyLockedGame(dir, dirs, dirs);
}

// What reading the first line of `name` through the file layer gives: the
// line, or "!N" for failure N.
std::string ReadThrough(const std::string& name) {
  // A table of its own keeps channel 1 here apart from channel 1 of the fixture's channels_.
  ChannelTable channels;
  std::string line;
  int number = FailureOf([&] {
    channels.OpenForInput(1, name);
    line = channels.ReadWholeLine(1);
    channels.CloseAll();
  });
  // Runs after success and failure alike, since a failure can leave the channel open.
  channels.AbandonAll();
  return number == 0 ? line : NumberedText("!", number);
}

// Replaces `name` with one line of `text` through the file layer; the
// failure number, or 0.
int WriteThrough(const std::string& name, const std::string& text) {
  ChannelTable channels;
  int number = FailureOf([&] {
    channels.OpenForOutput(1, name);
    channels.WriteTextItem(1, text);
    channels.WriteTextItem(1, "\r\n");
    // Closing is what puts the new content in the file's place, so it belongs inside the guarded
    // part; a failure there must count as a failed write.
    channels.CloseAll();
  });
  // After a failure this drops the open channel together with its temporary file, so that the
  // callers can compare directory listings.
  channels.AbandonAll();
  return number;
}

bool IsLink(const std::string& path) {
  struct stat info;
  // lstat looks at the entry itself where stat would follow it. A missing path gives false.
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

struct stat LstatOf(const std::string& path) {
  // Zeroed first, because a failed lstat only records a test failure and the caller still goes on
  // to use the result.
  struct stat info = {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// The target is stored as plain text: it need not exist, and a relative one is resolved from the
// directory of the link. The owner's number serves as the group too.
void MakeLink(const std::string& target, const std::string& path,
              uid_t owner = ::geteuid()) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
  // lchown changes the link; chown would follow it and change the target's owner instead.
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

// Gives each test a time limit on top of the scratch directory. SIGALRM ends the whole process by
// default, so TearDown cancels the alarm before it can strike a later test.
class FileAccessTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // A special file that made an open wait would hang the test; this ends
    // it instead.
    ::alarm(60);
  }
  void TearDown() override {
    ::alarm(0);
    ScratchDirTest::TearDown();
  }
};

TEST_F(FileAccessTest, OwnLinksAndChainsAreFollowedForReadingAndWriting) {
  // The links are made in the order listed, and some point at entries that do not exist until
  // later, which symlink allows.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // path, target
    std::string file;  // where the chain ends
  } cases[] = {
      {"beside it", {{"JUMBLIX.DAT", "real.dat"}}, "real.dat"},
      {"into a subdirectory",
       {{"JUMBLIX.DAT", "sub/REAL.DAT"}},
       "sub/REAL.DAT"},
      {"absolute", {{"JUMBLIX.DAT", "<dir>/sub/REAL.DAT"}}, "sub/REAL.DAT"},
      {"a chain, each relative to its own directory",
       {{"JUMBLIX.DAT", "sub/L1"}, {"sub/L1", "../L2"}, {"L2", "sub/REAL.DAT"}},
       "sub/REAL.DAT"},
      {"through a linked directory",
       {{"dirlink", "sub"}, {"JUMBLIX.DAT", "dirlink/REAL.DAT"}},
       "sub/REAL.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Leftovers of the case before would make symlink fail on a taken name. remove_all takes away
    // a link itself, not its target.
    for (const auto& entry : Entries()) std::filesystem::remove_all(entry);
    std::filesystem::create_directory("sub");
    for (const auto& [path, target] : c.links) {
      std::string full = target;
      // The scratch directory is known only at run time, so the table holds a mark of five
      // characters. Cutting it off leaves "/sub/REAL.DAT" to append.
      if (full.starts_with("<dir>")) full = dir_.string() + full.substr(5);
      MakeLink(full, path);
    }
    WriteFile(c.file, "OLD\r\n");
    ::chmod(c.file.c_str(), 0640);
    // Both directories are listed, because a temporary file could be left beside the link or
    // beside the file it leads to.
    const auto before = Entries(), sub_before = Entries("sub");

    // The lower-case name has to find the upper-case entry as well.
    EXPECT_EQ(ReadThrough("jumblix.dat"), "OLD");
    EXPECT_EQ(WriteThrough("JUMBLIX.DAT", "NEW"), 0);

    EXPECT_EQ(ReadFile(c.file), "NEW\r\n");
    // The replacement must land on the end of the chain. A rename over the game file's own name
    // would turn the link into a regular file.
    EXPECT_TRUE(IsLink("JUMBLIX.DAT"));
    // The content arrives in a new file, so the old mode has to be carried over to it. The mask
    // drops the file type bits from st_mode.
    EXPECT_EQ(LstatOf(c.file).st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(Entries("sub"), sub_before);
  }
}

TEST_F(FileAccessTest, OwnLinkToAMissingFileCreatesIt) {
  std::filesystem::create_directory("sub");
  MakeLink("sub/NEW.QUE", "JUMBLIX.QUE");
  // Reading through the link fails with 53 as for a missing file, while writing creates the file
  // where the link points.
  EXPECT_EQ(ReadThrough("JUMBLIX.QUE"), "!53");
  EXPECT_EQ(WriteThrough("JUMBLIX.QUE", "NEW"), 0);
  EXPECT_EQ(ReadFile("sub/NEW.QUE"), "NEW\r\n");
  EXPECT_TRUE(IsLink("JUMBLIX.QUE"));
  // Into a directory that does not exist: as for any missing directory.
  MakeLink("nodir/NEW.SCO", "JUMBLIX.SCO");
  EXPECT_EQ(ReadThrough("JUMBLIX.SCO"), "!53");
  EXPECT_EQ(WriteThrough("JUMBLIX.SCO", "NEW"), 76);
  // The failed write must leave nothing behind, so the two links and the directory are all there
  // is.
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"JUMBLIX.QUE", "JUMBLIX.SCO", "sub"}));
}

TEST_F(FileAccessTest, ChainsAreBoundedAndLoopsRefused) {
  WriteFile("REAL.DAT", "OLD\r\n");
  // first -> L1 -> ... -> L<n-1> -> REAL.DAT: n links.
  auto chain = [&](int n, const std::string& first) {
    for (int i = 0; i < n; ++i) {
      const std::string path = i == 0 ? first : NumberedText("L", i);
      const std::string target =
          i + 1 == n ? "REAL.DAT" : NumberedText("L", i + 1);
      // The second, longer chain reuses the names of the first, and symlink does not overwrite.
      // Removing a name that is not there is no error.
      std::filesystem::remove(path);
      MakeLink(target, path);
    }
  };
  // Exactly kMaxLinks links are still followed; the chain with one more fails with 75, the same
  // number as a loop.
  chain(kMaxLinks, "JUMBLIX.DAT");
  EXPECT_EQ(ReadThrough("JUMBLIX.DAT"), "OLD");
  chain(kMaxLinks + 1, "JUMBLIX.DAT");
  EXPECT_EQ(ReadThrough("JUMBLIX.DAT"), "!75");
  EXPECT_EQ(WriteThrough("JUMBLIX.DAT", "NEW"), 75);
  MakeLink("LOOP.B", "LOOP.A");
  MakeLink("LOOP.A", "LOOP.B");
  EXPECT_EQ(ReadThrough("LOOP.A"), "!75");
  EXPECT_EQ(WriteThrough("LOOP.A", "NEW"), 75);
  EXPECT_EQ(ReadFile("REAL.DAT"), "OLD\r\n");
  // The longer chain consists of JUMBLIX.DAT and L1 up to L<kMaxLinks>, which makes kMaxLinks + 1
  // links. REAL.DAT and the two loop entries are the other three.
  EXPECT_EQ(Entries().size(), kMaxLinks + 1u + 3u);  // links, REAL, loops
}

TEST_F(FileAccessTest, OnlyRegularFilesAreOpenedAndNothingWaits) {
  ASSERT_EQ(::mkfifo("fifo", 0666), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // sun_path is a small fixed array, so the copy is bounded by its size.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/socket",
                dir_.c_str());
  // Binding is what creates the socket's entry in the directory.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);
  std::filesystem::create_directory("adir");
  const struct {
    const char* what;
    std::string name;  // what the game file name stands for
  } cases[] = {
      {"a FIFO", "fifo"},
      {"a socket", "socket"},
      {"a device", "/dev/null"},
      {"a directory", "adir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One name is for reading and the other for writing, both leading to the same special file.
    for (const char* name : {"JUMBLIX.SCO", "JUMBLIX.DAT"}) {
      std::filesystem::remove(name);
      MakeLink(c.name, name);
    }
    const auto before = Entries();
    // Through a link, and (the FIFO) standing there itself.
    EXPECT_EQ(ReadThrough("JUMBLIX.SCO"), "!75");
    EXPECT_EQ(WriteThrough("JUMBLIX.DAT", "NEW"), 75);
    // A refused write must leave no temporary file and must not replace the link.
    EXPECT_EQ(Entries(), before);
  }
  std::filesystem::remove("JUMBLIX.SCO");
  ASSERT_EQ(::mkfifo("JUMBLIX.SCO", 0666), 0);
  EXPECT_EQ(ReadThrough("JUMBLIX.SCO"), "!75");
  EXPECT_EQ(WriteThrough("JUMBLIX.SCO", "NEW"), 75);
  // The FIFO must still be one: a replacement by rename would have left a regular file under its
  // name.
  EXPECT_TRUE(S_ISFIFO(LstatOf("JUMBLIX.SCO").st_mode));
  // A run as root could rename a regular file over the device, so the device itself is checked
  // too.
  EXPECT_TRUE(S_ISCHR(LstatOf("/dev/null").st_mode));
  EXPECT_TRUE(Entries("adir").empty());
  ::close(sock);
}

TEST_F(FileAccessTest, DeletingRemovesALinkNeverWhatItPointsTo) {
  WriteFile("KEPT.SCO", "x");
  ::chmod("KEPT.SCO", 0444);
  std::filesystem::create_directory("adir");
  // Deleting looks at the link alone. A read-only, directory or missing target makes no
  // difference, whether the link is named exactly or matched by the pattern JUMBLIX.U*.
  const struct {
    const char* what;
    std::string target;
  } cases[] = {
      {"a read-only file", "KEPT.SCO"},
      {"a directory", "adir"},
      {"a missing file", "MISSING.SCO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeLink(c.target, "JUMBLIX.SCO");
    MakeLink(c.target, "JUMBLIX.USR");
    EXPECT_EQ(FailureOf([&] { channels_.DeleteFile("JUMBLIX.SCO"); }), 0);
    EXPECT_EQ(FailureOf([&] { channels_.DeleteFile("JUMBLIX.U*"); }), 0);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"KEPT.SCO", "adir"}));
  }
  EXPECT_EQ(ReadFile("KEPT.SCO"), "x");
}

TEST_F(FileAccessTest, TemporaryNamesAreUnpredictableAndATakenOneIsPassedOver) {
  const std::string prefix = ".JUMBLIX.DAT.tmp-";
  // True for the prefix followed by exactly 16 lower-case hexadecimal digits. The search starts
  // behind the prefix, and npos means that it met no other character.
  auto temp_form = [&](const std::string& name) {
    return name.size() == prefix.size() + 16 && name.starts_with(prefix) &&
           name.find_first_not_of("0123456789abcdef", prefix.size()) ==
               std::string::npos;
  };
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    // Opening alone creates the temporary file. JUMBLIX.DAT does not exist before a close, so the
    // directory holds just one entry.
    channels_.OpenForOutput(1, "JUMBLIX.DAT");
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(temp_form(entries[0])) << entries[0];
    EXPECT_EQ(std::count(seen.begin(), seen.end(), entries[0]), 0);
    seen.push_back(entries[0]);
    channels_.AbandonAll();
  }
  EXPECT_TRUE(Entries().empty());
  // For a new file the temporary file is made by the last call of the
  // opening; a name found taken there is passed over for another.
  os::ResetCallsForTesting();
  // A trial opening counts the calls it makes. The count restarts before the real run, so the same
  // number picks out the same call there.
  channels_.OpenForOutput(1, "JUMBLIX.DAT");
  const long calls = os::CallCountForTesting();
  channels_.AbandonAll();
  os::ResetCallsForTesting();
  os::FailCallForTesting(calls, EEXIST);
  EXPECT_EQ(WriteThrough("JUMBLIX.DAT", "NEW"), 0);
  // Switches the failure off again, so that later calls are not hit.
  os::FailCallForTesting(0, 0);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), "NEW\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"JUMBLIX.DAT"}));
}

TEST_F(FileAccessTest, AWritersTemporaryFileIsLockedUntilItsRename) {
  WriteFile("JUMBLIX.DAT", "OLD\r\n");
  channels_.OpenForOutput(1, "JUMBLIX.DAT");
  channels_.WriteTextItem(1, "NEW");
  const std::string temp = Entries()[0];
  ASSERT_EQ(temp.rfind(".JUMBLIX.DAT.tmp-", 0), 0u) << temp;
  // Another open description (another run) cannot take its lock, and a
  // clean-up leaves the file.
  const int other = ::open(temp.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  TidyDirectory(dir);
  channels_.CloseAll();
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), "NEW");
  ::close(other);

  // A name whose lock another run holds the moment it is made (a clean-up
  // about to remove it) is given up for another.
  os::ResetCallsForTesting();
  channels_.OpenForOutput(1, "JUMBLIX.DAT");
  const long calls = os::CallCountForTesting();
  channels_.AbandonAll();
  os::ResetCallsForTesting();
  // The opening ends with the creation, the lock, the check that the name
  // is still the file's, and the copy of the old file's mode.
  os::FailCallForTesting(calls - 2, EWOULDBLOCK);
  EXPECT_EQ(WriteThrough("JUMBLIX.DAT", "AGAIN"), 0);
  os::FailCallForTesting(0, 0);
  EXPECT_EQ(ReadFile("JUMBLIX.DAT"), "AGAIN\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"JUMBLIX.DAT"});
  // A live writer's file survives any clean-up; a dead one's does not.
  WriteFile(".JUMBLIX.DAT.tmp-0123456789abcdef", "dead");
  TidyDirectory(dir);
  EXPECT_EQ(Entries(), std::vector<std::string>{"JUMBLIX.DAT"});
  ::close(dir);
}

// Links owned by another user: only root can make them (lchown).
class ForeignLinksTest : public FileAccessTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "links owned by another user need root to make";
    }
    struct passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr) GTEST_SKIP() << "no user nobody here";
    nobody_ = pw->pw_uid;
    FileAccessTest::SetUp();
    // The root of a user namespace that maps no other user (unshare -r, as
    // a package build may run) is root in name only: the host refuses to
    // give a file to anyone else.
    ASSERT_EQ(::symlink("JUMBLIX.DAT", "OWNER.TRY"), 0);
    const bool given = ::lchown("OWNER.TRY", nobody_, nobody_) == 0 &&
                       ::lchown("OWNER.TRY", kOther, kOther) == 0;
    ASSERT_EQ(::unlink("OWNER.TRY"), 0);
    if (!given) {
      GTEST_SKIP() << "files cannot be given to other users here (a user "
                      "namespace that maps no other user)";
    }
  }

  uid_t nobody_ = 0;
  static constexpr uid_t kOther = 4242;  // a user who owns nothing here
};

TEST_F(ForeignLinksTest, WhoseLinksAreFollowed) {
  const uid_t nobody = nobody_, root = 0, other = kOther;
  constexpr int kMissing = -1;
  // The run is root's. Each link in the chain must belong to root or to the owner of the file at
  // its end; one link that does not is enough for a refusal. A missing file has no owner to match,
  // so there only root's links will do.
  const struct {
    const char* what;
    std::vector<uid_t> links;  // owners, from the game file on
    long file_owner;           // or kMissing
    bool followed;
  } cases[] = {
      {"the game user's link to root's file", {nobody}, root, false},
      {"the game user's link to its own file", {nobody}, nobody, true},
      {"root's link to the game user's file", {root}, nobody, true},
      {"root's link to root's file", {root}, root, true},
      {"a third user's link to the game user's file", {other}, nobody, false},
      {"the game user's link to a missing file", {nobody}, kMissing, false},
      {"root's link to a missing file", {root}, kMissing, true},
      {"chain through root's link to the game user's file",
       {nobody, root},
       nobody,
       true},
      {"chain through the game user's link to root's file",
       {root, nobody},
       root,
       false},
      {"chain of two users to the file of one", {other, nobody}, other, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : Entries()) std::filesystem::remove_all(entry);
    std::filesystem::create_directory("far");
    std::filesystem::create_directory("links");
    const std::string file = dir_.string() + "/far/FAR.DAT";
    if (c.file_owner != kMissing) {
      WriteFile(file, "SECRET\r\n");
      ASSERT_EQ(::chown(file.c_str(), c.file_owner, c.file_owner), 0);
      ::chmod(file.c_str(), 0600);
    }
    // With two owners the chain is JUMBLIX.DAT to links/L1 to far/FAR.DAT. The targets are
    // absolute because the links lie in different directories.
    for (std::size_t i = 0; i < c.links.size(); ++i) {
      const std::string path =
          i == 0 ? "JUMBLIX.DAT" : "links/L" + std::to_string(i);
      const std::string target =
          i + 1 == c.links.size()
              ? file
              : dir_.string() + "/links/L" + std::to_string(i + 1);
      MakeLink(target, path, c.links[i]);
    }
    const auto before = Entries(), far_before = Entries("far");

    // Reading comes first so that it sees the old content; after a successful write it would find
    // "NEW".
    const std::string read = ReadThrough("JUMBLIX.DAT");
    const int written = WriteThrough("JUMBLIX.DAT", "NEW");

    EXPECT_TRUE(IsLink("JUMBLIX.DAT"));
    EXPECT_EQ(Entries(), before);
    if (!c.followed) {
      EXPECT_EQ(read, "!75");
      EXPECT_EQ(written, 75);
      EXPECT_EQ(Entries("far"), far_before);
      if (c.file_owner != kMissing) {
        EXPECT_EQ(ReadFile(file), "SECRET\r\n");
      }
      continue;
    }
    EXPECT_EQ(read, c.file_owner == kMissing ? "!53" : "SECRET");
    EXPECT_EQ(written, 0);
    EXPECT_EQ(ReadFile(file), "NEW\r\n");
    EXPECT_EQ(Entries("far"), (std::vector<std::string>{"FAR.DAT"}));
    if (c.file_owner != kMissing) {
      // Root creates the replacement, which would then belong to root unless the old owner were
      // restored.
      EXPECT_EQ(LstatOf(file).st_uid, static_cast<uid_t>(c.file_owner));
    }
  }
}

TEST_F(ForeignLinksTest, HardLinksByTheSameRule) {
  const uid_t nobody = nobody_, root = 0;
  // A refusal needs all three together: the file has a second name, the directory belongs to a
  // user other than root, and the file belongs to someone else than that user. Changing any one of
  // these lets the file be used.
  const struct {
    const char* what;
    uid_t dir_owner;
    uid_t file_owner;
    bool second_link;  // another name of the file outside the directory
    bool used;
  } cases[] = {
      {"root's file linked into the game user's directory", nobody, root, true,
       false},
      {"the game user's own file under two names", nobody, nobody, true, true},
      {"root's file of one link in the game user's directory", nobody, root,
       false, true},
      {"root's file under two names in root's directory", root, root, true,
       true},
  };
  ::chmod(dir_.c_str(), 0755);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : Entries()) std::filesystem::remove_all(entry);
    std::filesystem::create_directory("game");
    ASSERT_EQ(::chown("game", c.dir_owner, c.dir_owner), 0);
    WriteFile("game/JUMBLIX.DAT", "SECRET\r\n");
    ASSERT_EQ(::chown("game/JUMBLIX.DAT", c.file_owner, c.file_owner), 0);
    ::chmod("game/JUMBLIX.DAT", 0600);
    if (c.second_link) {
      // The second name lies outside the game directory and raises the file's link count to 2.
      ASSERT_EQ(::link("game/JUMBLIX.DAT", "ELSEWHERE.DAT"), 0);
    }
    if (c.used) {
      EXPECT_EQ(ReadThrough("game/JUMBLIX.DAT"), "SECRET");
      EXPECT_EQ(WriteThrough("game/JUMBLIX.DAT", "NEW"), 0);
      continue;
    }
    EXPECT_EQ(ReadThrough("game/JUMBLIX.DAT"), "!75");
    EXPECT_EQ(WriteThrough("game/JUMBLIX.DAT", "NEW"), 75);
    EXPECT_EQ(Entries("game"), std::vector<std::string>{"JUMBLIX.DAT"});
    // Both names share one file, so a write into it would show here.
    EXPECT_EQ(ReadFile("ELSEWHERE.DAT"), "SECRET\r\n");
  }
}

TEST_F(ForeignLinksTest, LinksOfTheRunningUserAreFollowed) {
  // A run by the game's own user, in a directory of its own: its links are
  // followed to root's file and to a missing one, as before.
  ::chmod(dir_.c_str(), 0755);
  std::filesystem::create_directory("own");
  ASSERT_EQ(::chown("own", nobody_, nobody_), 0);
  WriteFile("ROOT.CFG", "ROOTS\r\n");
  ::chmod("ROOT.CFG", 0644);
  // The child gives up root for good while the parent keeps it for the checks and the tidying up.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group changes first, since the process may no longer change it once it has stopped being
    // root. The links are made after the switch so that they belong to the new user.
    if (::setegid(nobody_) != 0 || ::seteuid(nobody_) != 0 ||
        ::chdir("own") != 0 || ::symlink("../ROOT.CFG", "GAME.CFG") != 0 ||
        ::symlink("NEW.QUE", "JUMBLIX.QUE") != 0) {
      ::_exit(10);
    }
    // The exit codes 10, 11 and 12 tell the parent which step failed. _exit skips the exit
    // handlers and buffered output that the child inherited from the test program.
    if (ReadThrough("GAME.CFG") != "ROOTS") ::_exit(11);
    if (WriteThrough("JUMBLIX.QUE", "NEW") != 0) ::_exit(12);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The exit code means something only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile("own/NEW.QUE"), "NEW\r\n");
  EXPECT_EQ(LstatOf("own/JUMBLIX.QUE").st_uid, nobody_);
}

// Set up for the signal handler: the entry the handler renames over which.
const char* swap_from = nullptr;
const char* swap_to = nullptr;
// rename may be called from a signal handler, and it replaces the entry in one step, so the
// opening never finds the name absent.
extern "C" void SwapEntry(int) { ::rename(swap_from, swap_to); }

TEST_F(ForeignLinksTest, AnEntrySwappedAtAnyCallNeverLeadsToAnotherFile) {
  // The game's user's JUMBLIX.DAT leads to its own file MINE.DAT; between
  // any two calls the open makes, it puts something else in place of the
  // link or of its file.
  const struct {
    const char* what;
    const char* from;
    const char* to;
  } swaps[] = {
      {"the link turned to root's file", ".evil", "JUMBLIX.DAT"},
      {"the file turned into a link to root's file", "far/.evil",
       "far/MINE.DAT"},
      {"the file turned into a FIFO", "far/.fifo", "far/MINE.DAT"},
  };
  ::signal(SIGUSR1, SwapEntry);
  // Rebuilds everything for each attempt, because the swap uses up its source entry. The entries
  // to swap in are made beforehand, which leaves the handler a single rename to do. The call count
  // restarts last, so that it covers only the operation under test.
  auto prepare = [&] {
    for (const auto& entry : Entries()) std::filesystem::remove_all(entry);
    std::filesystem::create_directory("far");
    WriteFile("far/MINE.DAT", "MINE\r\n");
    ASSERT_EQ(::chown("far/MINE.DAT", nobody_, nobody_), 0);
    WriteFile("far/ROOT.DAT", "ROOT\r\n");
    ::chmod("far/ROOT.DAT", 0600);
    MakeLink("far/MINE.DAT", "JUMBLIX.DAT", nobody_);
    MakeLink("far/ROOT.DAT", ".evil", nobody_);
    MakeLink("ROOT.DAT", "far/.evil", nobody_);
    ASSERT_EQ(::mkfifo("far/.fifo", 0666), 0);
    ASSERT_EQ(::chown("far/.fifo", nobody_, nobody_), 0);
    os::ResetCallsForTesting();
  };
  for (bool writing : {false, true}) {
    // A run without any swap shows how many calls the operation makes, and so how many moments
    // there are to swap at.
    prepare();
    if (writing) {
      WriteThrough("JUMBLIX.DAT", "NEW");
    } else {
      ReadThrough("JUMBLIX.DAT");
    }
    const long calls = os::CallCountForTesting();
    for (const auto& swap : swaps) {
      SCOPED_TRACE(std::string(swap.what) + (writing ? ", writing" : ""));
      swap_from = swap.from;
      swap_to = swap.to;
      int refused = 0, done = 0;
      for (long k = 1; k <= calls; ++k) {
        prepare();
        // Arms the signal for call k, so that over the loop the swap happens once at each call of
        // the operation.
        os::RaiseAtCallForTesting(k, SIGUSR1);
        // The operation not under test gets a neutral value, "" or 0, that can never look like a
        // refusal. One condition then serves both modes.
        const std::string read = writing ? "" : ReadThrough("JUMBLIX.DAT");
        const int written = writing ? WriteThrough("JUMBLIX.DAT", "NEW") : 0;
        os::RaiseAtCallForTesting(0, 0);
        SCOPED_TRACE("swapped before call " + std::to_string(k));
        EXPECT_EQ(ReadFile("far/ROOT.DAT"), "ROOT\r\n");
        // Just two outcomes are accepted: failure 75, or complete work on the user's own content.
        // Reading "ROOT" or failing with another number ends in the other branch and breaks its
        // checks.
        if (read == "!75" || written == 75) {
          ++refused;
        } else {
          EXPECT_EQ(written, 0);
          EXPECT_EQ(read, writing ? "" : "MINE");
          ++done;
        }
        // Nothing is left beside either file.
        for (const auto& entry : Entries("far")) {
          EXPECT_EQ(entry.find(".tmp-"), std::string::npos) << entry;
        }
      }
      // Swaps early in the open are refused, late ones come too late.
      EXPECT_GT(refused, 0);
      EXPECT_GT(done, 0);
    }
  }
  ::signal(SIGUSR1, SIG_DFL);
}

}  // namespace
}  // namespace jumb
