#include "ops/random_source.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace jumb {
namespace {

// The state that steps to `target`, found by inverting the step.
std::uint32_t StateBefore(std::uint32_t target) {
  // A is odd, so it has an inverse modulo 2^24 (Newton's iteration).
  std::uint32_t inv = RandomSource::kMultiplier;
  for (int i = 0; i < 5; ++i) inv *= 2 - RandomSource::kMultiplier * inv;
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
  EXPECT_EQ(top.NextFraction(), 1.0f - 1.0f / 16777216.0f);
}

// The first states of every run, worked out from the start state 0x050000
// with state <- (0xFD43FD * state + 0xC39EC3) mod 2^24; the first is
// (0xFD43FD * 0x050000 + 0xC39EC3) mod 2^24 = 0xB49EC3.
constexpr std::uint32_t kFirstStates[] = {
    11837123, 8949370, 9722709,  4858052,  5065847,
    12997982, 235177,  12762824, 13664875, 11895682,
};

TEST(RandomSourceTest, FullPeriodReturnsToTheInitialState) {
  RandomSource source;
  std::uint32_t steps = 0;
  do {
    source.NextFraction();
    ++steps;
  } while (source.state() != RandomSource::kInitialState &&
           steps <= (1u << 24));
  EXPECT_EQ(steps, 1u << 24);
  // The next draw repeats the first one: floor(1000 * 11837123 / 2^24) + 1.
  EXPECT_EQ(source.PickPosition(1000), 706);
  EXPECT_EQ(source.state(), kFirstStates[0]);
}

TEST(RandomSourceTest, EveryRunDrawsTheSameSequenceAndOneCallIsOneStep) {
  // floor(7 * state / 2^24) + 1 for each of the first states.
  const std::int16_t picks_of_seven[] = {5, 4, 5, 3, 3, 6, 1, 6, 6, 5};
  RandomSource picked;
  RandomSource fractions;
  for (std::size_t i = 0; i < std::size(kFirstStates); ++i) {
    EXPECT_EQ(picked.PickPosition(7), picks_of_seven[i]) << "draw " << i;
    EXPECT_EQ(picked.state(), kFirstStates[i]) << "draw " << i;
    EXPECT_EQ(fractions.NextFraction(),
              static_cast<float>(kFirstStates[i]) / 16777216.0f)
        << "draw " << i;
  }
  RandomSource one;
  EXPECT_EQ(one.PickPosition(1), 1);
  EXPECT_EQ(one.state(), kFirstStates[0]);
  EXPECT_EQ(one.PickPosition(1), 1);
  EXPECT_EQ(one.state(), kFirstStates[1]);
}

}  // namespace
}  // namespace jumb
