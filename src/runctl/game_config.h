// The game configuration file shared with the game: positional lines, of
// which entries 11 (set size) and 13 (check count) are used here.
#ifndef JUMB_RUNCTL_GAME_CONFIG_H_
#define JUMB_RUNCTL_GAME_CONFIG_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "shared/text.h"

namespace jumb {

class ChannelTable;

inline constexpr int kMaxConfigEntries = 50;

// The entries of one configuration file, as loaded.
class GameConfig {
 public:
  // Entry n (1-based), or the empty text when there is none.
  Text Entry(int n) const;
  // ToInteger(NumericValue(entry 11)) and (entry 13); each fails as those
  // rules do, at the time it is asked.
  std::int16_t SetSize() const;
  std::int16_t CheckCount() const;

 private:
  friend GameConfig LoadGameConfig(ChannelTable& channels,
                                   std::string_view name);

  // Entries 1..kMaxConfigEntries, stored from index 0; `count_` of them
  // were supplied by the file.
  std::array<Text, kMaxConfigEntries> entries_;
  int count_ = 0;
};

// Reads the named file (channel 1 of `channels`) whole, dropping lines 5
// and 6 of a file that names GTUSER.BBS on one of its lines up to them, and
// closes all files.
GameConfig LoadGameConfig(ChannelTable& channels, std::string_view name);

}  // namespace jumb

#endif  // JUMB_RUNCTL_GAME_CONFIG_H_
