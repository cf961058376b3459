/*
 * Derives what is stored beside a new answer: its points and a shuffled copy of its bytes.
 */
#include "ops/scrambler.h"

#include <vector>

namespace jumb {

std::int16_t PointValue(std::string_view word) {
  std::uint16_t sum = 0;  // unsigned, so the wrap-around is defined
  // A code below 60 lowers the sum: "A1" gives 5 - 11, held as 65530 and returned as -6.
  for (unsigned char c : word) sum = static_cast<std::uint16_t>(sum + c - 60);
  return static_cast<std::int16_t>(sum);
}

Text Scramble(std::string_view word, PositionSource& draws) {
  const auto length = static_cast<std::int16_t>(word.size());
  // Positions count from 1, so slot 0 stays unused.
  std::vector<bool> taken(word.size() + 1, false);
  Text scrambled;
  scrambled.reserve(word.size());
  for (std::int16_t place = 1; place <= length; ++place) {
    std::int16_t p;
    do {
      p = draws.PickPosition(length);
    } while (taken[p]);
    taken[p] = true;
    scrambled.push_back(word[p - 1]);
  }
  return scrambled;
}

}  // namespace jumb
