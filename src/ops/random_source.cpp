#include "ops/random_source.h"

namespace jumb {

void RandomSource::Step() {
  // The product fits in 48 bits; 64-bit arithmetic keeps it exact before the
  // low 24 bits are taken.
  state_ = static_cast<std::uint32_t>(
      (static_cast<std::uint64_t>(kMultiplier) * state_ + kIncrement) &
      (kModulus - 1));
}

float RandomSource::NextFraction() {
  Step();
  return static_cast<float>(state_) / static_cast<float>(kModulus);
}

std::int16_t RandomSource::PickPosition(std::int16_t n) {
  Step();
  // Integer form of floor(n * fraction) + 1: a single-precision product
  // could round up to the next whole number.
  return static_cast<std::int16_t>(
      ((static_cast<std::int64_t>(n) * state_) >> 24) + 1);
}

}  // namespace jumb
