// Figures of the tidy a run makes once it holds the lock: the time to
// finish N dead rotation records planted in the game directory (20000
// unless given as the first argument), each a well-formed record of the
// game's own files, and the time of the tidy of a game with none. The tidy
// should stay within 2 s for 20000 records.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/file_access.h"
#include "files/file_replacement.h"
#include "files/rotation_record.h"

namespace {

using Clock = std::chrono::steady_clock;

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of one real record of this game, made by a rotation's own
// record writer (the record stays when its object goes).
std::string OneRecord() {
  jumb::FileReplacement database(
      jumb::FindGameFile(".", "JUMBLIX.DAT", jumb::FileAction::kOpenOutput));
  database.Sync();
  std::string bytes;
  {
    jumb::RotationRecord record;
    jumb::DirectorySet dirs;
    dirs.Add(AT_FDCWD);
    record.Write(database, {}, jumb::GatherDoomedFiles(), dirs);
  }
  database.Abandon();
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".JUMBLIX.ROT.tmp-")) {
      bytes = ReadFile(name);
      std::filesystem::remove(name);
    }
  }
  return bytes;
}

double TidySeconds() {
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
  jumb::DirectorySet dirs;
  dirs.Add(dir);
  const Clock::time_point start = Clock::now();
  jumb::TidyLockedGame(dir, dirs, dirs);
  const double seconds =
      std::chrono::duration<double>(Clock::now() - start).count();
  ::close(dir);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  char pattern[] = "/tmp/bench_rotation_records.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  std::filesystem::current_path(dir);
  WriteFile("JUMBLIX.DAT", "OLD,WORD, 5 \r\n");
  WriteFile("JUMBLIX.SCO", "ANNA,1,2,5\r\n");
  WriteFile("JUMBLIX.USR", "ANNA\r\n");

  std::printf("tidy of a game without records: %.3f ms\n",
              TidySeconds() * 1000);
  const std::string record = OneRecord();
  char name[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, ".JUMBLIX.ROT.tmp-%016x", i);
    WriteFile(name, record);
  }
  const double seconds = TidySeconds();
  int left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    left += entry.path().filename().string().starts_with(".JUMBLIX.ROT.");
  }
  std::printf("tidy of %d planted records: %.2f s (%.1f us each), %d left\n",
              count, seconds, seconds * 1e6 / count, left);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return left == 0 ? 0 : 1;
}
