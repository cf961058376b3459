/*
 * Checks the generator's 24-bit state and the positions and fractions drawn from it. Tests that
 * need a particular new state seed the source with its predecessor, so the first draw lands on it;
 * the others start from the default state.
 */
#include "console/random_source.h"

#include <gtest/gtest.h>

namespace jumb {
namespace {

// The state that steps to `target`, found by inverting the step.
std::uint32_t StateBefore(std::uint32_t target) {
  // A is odd, so it has an inverse modulo 2^24 (Newton's iteration).
  std::uint32_t inv = RandomSource::kMultiplier;
  // An odd number is its own inverse modulo 8, and each round doubles the correct low bits: 3, 6,
  // 12, 24, then all 32.
  for (int i = 0; i < 5; ++i) inv *= 2 - RandomSource::kMultiplier * inv;
  // Unsigned wraparound is harmless here, as 2^24 divides 2^32.
  return ((target - RandomSource::kIncrement) * inv) & 0xFFFFFF;
}

TEST(RandomSourceTest, PickPositionAtTheExtremeStates) {
  const struct {
    std::uint32_t new_state;
    std::int16_t n;
    std::int16_t expected;
  } cases[] = {
      {0, 1, 1},        {0, 5, 1},        {0, 32767, 1},
      {16777215, 1, 1}, {16777215, 5, 5}, {16777215, 32767, 32767},
      {3355443, 5, 1},  // 5 * 3355443 is just below 2^24
      {3355444, 5, 2},
  };
  for (const auto& c : cases) {
    RandomSource source(StateBefore(c.new_state));
    EXPECT_EQ(source.PickPosition(c.n), c.expected)
        << "state " << c.new_state << " n " << c.n;
    EXPECT_EQ(source.state(), c.new_state);
  }
}

TEST(RandomSourceTest, FractionOfTheNewState) {
  RandomSource zero(StateBefore(0));
  EXPECT_EQ(zero.NextFraction(), 0.0f);
  RandomSource top(StateBefore(16777215));
  // 1 - 2^-24 fits a float's 24-bit significand exactly, so equality holds without rounding up to
  // 1.
  EXPECT_EQ(top.NextFraction(), 1.0f - 1.0f / 16777216.0f);
}

TEST(RandomSourceTest, FullPeriodReturnsToTheInitialState) {
  RandomSource source;
  RandomSource reference;
  const std::int16_t first = reference.PickPosition(1000);
  std::uint32_t steps = 0;
  // The step limit makes a cycle that misses the initial state fail at 2^24 + 1 instead of looping
  // forever.
  do {
    source.NextFraction();
    ++steps;
  } while (source.state() != RandomSource::kInitialState &&
           steps <= (1u << 24));
  EXPECT_EQ(steps, 1u << 24);
  EXPECT_EQ(source.PickPosition(1000), first);
}

TEST(RandomSourceTest, EveryRunDrawsTheSameSequenceAndOneCallIsOneStep) {
  RandomSource a, b;
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(a.PickPosition(7), b.PickPosition(7));
  }
  RandomSource c, d;
  EXPECT_EQ(c.PickPosition(1), 1);
  d.NextFraction();
  EXPECT_EQ(c.state(), d.state());
}

}  // namespace
}  // namespace jumb
