#include "runctl/game_config.h"

#include "files/channel_table.h"
#include "files/numeric_value.h"

namespace jumb {
namespace {

constexpr int kChannel = 1;
constexpr std::string_view kGameUserFile = "GTUSER.BBS";

}  // namespace

GameConfig LoadGameConfig(ChannelTable& channels, std::string_view name) {
  GameConfig config;
  channels.OpenForInput(kChannel, name);
  int line_number = 0;
  bool names_user_file = false;
  while (!channels.AtEnd(kChannel)) {
    Text line = channels.ReadWholeLine(kChannel);
    ++line_number;
    // The marker is tested before the drop, so a line 5 or 6 that itself
    // names the user file is dropped too.
    if (Find(UpperCase(line), kGameUserFile) != 0) names_user_file = true;
    if (names_user_file && (line_number == 5 || line_number == 6)) continue;
    // Kept lines beyond the table are read (the file is read whole) but not
    // stored: only entries 11 and 13 mean anything here.
    if (config.count_ < kMaxConfigEntries) {
      config.entries_[config.count_++] = line;
    }
  }
  channels.CloseAll();
  return config;
}

Text GameConfig::Entry(int n) const {
  if (n < 1 || n > count_) return Text();
  return entries_[n - 1];
}

std::int16_t GameConfig::SetSize() const {
  return ToInteger(NumericValue(Entry(11)));
}

std::int16_t GameConfig::CheckCount() const {
  return ToInteger(NumericValue(Entry(13)));
}

}  // namespace jumb
