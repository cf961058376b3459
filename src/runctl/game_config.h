// The game configuration file shared with the game: positional lines, of
// which entries 11 (set size) and 13 (check count) are used here.
#ifndef JUMB_RUNCTL_GAME_CONFIG_H_
#define JUMB_RUNCTL_GAME_CONFIG_H_

#include <cstdint>
#include <string_view>

#include "shared/text.h"

namespace jumb {

inline constexpr int kMaxConfigEntries = 50;

// Fills the GameConfig from the named file (channel 1), dropping lines 5 and
// 6 of a file that names GTUSER.BBS on one of its lines up to them.
void LoadGameConfig(std::string_view name);
// Entry n (1-based), or the empty text when there is none.
Text Entry(int n);
// ToInteger(NumericValue(entry 11)) and (entry 13).
std::int16_t ConfiguredSetSize();
std::int16_t CheckCount();

}  // namespace jumb

#endif  // JUMB_RUNCTL_GAME_CONFIG_H_
