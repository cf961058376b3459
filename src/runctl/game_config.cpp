#include "runctl/game_config.h"

#include <array>

#include "files/record_file.h"

namespace jumb {
namespace {

// Entries 1..kMaxConfigEntries, stored from index 0; `entry_count` of them
// were supplied by the file.
std::array<Text, kMaxConfigEntries> entries;
int entry_count = 0;

constexpr int kChannel = 1;
constexpr std::string_view kGameUserFile = "GTUSER.BBS";

}  // namespace

void LoadGameConfig(std::string_view name) {
  for (Text& entry : entries) entry.clear();
  entry_count = 0;

  OpenForInput(kChannel, name);
  int line_number = 0;
  bool names_user_file = false;
  while (!AtEnd(kChannel)) {
    Text line = ReadWholeLine(kChannel);
    ++line_number;
    // The marker is tested before the drop, so a line 5 or 6 that itself
    // names the user file is dropped too.
    if (Find(UpperCase(line), kGameUserFile) != 0) names_user_file = true;
    if (names_user_file && (line_number == 5 || line_number == 6)) continue;
    // Kept lines beyond the table are read (the file is read whole) but not
    // stored: only entries 11 and 13 mean anything here.
    if (entry_count < kMaxConfigEntries) entries[entry_count++] = line;
  }
  CloseAll();
}

Text Entry(int n) {
  if (n < 1 || n > entry_count) return Text();
  return entries[n - 1];
}

std::int16_t ConfiguredSetSize() { return ToInteger(NumericValue(Entry(11))); }

std::int16_t CheckCount() { return ToInteger(NumericValue(Entry(13))); }

}  // namespace jumb
