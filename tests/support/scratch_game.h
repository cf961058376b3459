// The one temporary-game fixture of the unit tests: each test runs in a
// fresh empty directory of its own, the current directory while it runs
// (the file layer works on the current directory), with the run's files
// (channel table and game lock) and small helpers for the files in it. The
// run-control and operations fixtures build on it with a console.
#ifndef JUMB_TESTS_SUPPORT_SCRATCH_GAME_H_
#define JUMB_TESTS_SUPPORT_SCRATCH_GAME_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/run_files.h"

// The file seam's call counters are reset around each test where the seam
// is in sight: in the file layer's own tests, the only ones that can arm its
// injected failures.
#if __has_include("files/os_files.h")
#include "files/os_files.h"
#define JUMB_TEST_RESETS_FILE_SEAM 1
#endif

namespace jumb {

class ScratchGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "jumb-test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
#ifdef JUMB_TEST_RESETS_FILE_SEAM
    os::ResetCallsForTesting();
#endif
  }

  // Gives up whatever the test left open or locked, then removes the
  // directory. A fixture that skipped before this SetUp ran has nothing to
  // undo.
  void TearDown() override {
    if (dir_.empty()) return;
    files_.channels.AbandonAll();
    files_.lock.Drop();
#ifdef JUMB_TEST_RESETS_FILE_SEAM
    os::ResetCallsForTesting();
#endif
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

 public:
  // The helpers below need no fixture: plain functions may use them too.
  static void WriteFile(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
  }

  // A file of CR LF lines.
  static void WriteLines(const std::string& name,
                         const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    WriteFile(name, bytes);
  }

  // The bytes of a file; nothing when it cannot be read.
  static std::optional<std::string> ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static bool Exists(const std::string& name) {
    return std::filesystem::exists(name);
  }

  // The names in directory `dir`, sorted.
  static std::vector<std::string> Entries(const std::string& dir = ".") {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 protected:
  // The files of the test's run: its channels and its game lock.
  RunFiles files_;
  // The scratch directory (absolute).
  std::filesystem::path dir_;

 private:
  std::filesystem::path old_dir_;
};

}  // namespace jumb

#endif  // JUMB_TESTS_SUPPORT_SCRATCH_GAME_H_
