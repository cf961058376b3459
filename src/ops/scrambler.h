// Point value and scrambled form of a new answer word.
#ifndef JUMB_OPS_SCRAMBLER_H_
#define JUMB_OPS_SCRAMBLER_H_

#include <cstdint>
#include <string_view>

#include "ops/random_source.h"
#include "shared/text.h"

namespace jumb {

// Sum over the bytes of (code - 60), wrapping as a signed 16-bit value.
std::int16_t PointValue(std::string_view word);

// A permutation of `word`: for each output place, positions are drawn from
// `draws` until one not yet taken comes up (every draw counts, rejected ones
// included). `word` must not be empty and at most 32767 bytes long.
Text Scramble(std::string_view word, PositionSource& draws);

}  // namespace jumb

#endif  // JUMB_OPS_SCRAMBLER_H_
