// The program's only source of chance: a 24-bit linear congruential
// generator with full period, started from the same state in every run and
// never reseeded. main() owns the run's one RandomSource and hands it to
// the dialogue that scrambles.
#ifndef JUMB_OPS_RANDOM_SOURCE_H_
#define JUMB_OPS_RANDOM_SOURCE_H_

#include <cstdint>

namespace jumb {

// Something that hands out positions 1..n, one draw per call. The scrambler
// draws through this, so that a test can script the draws.
class PositionSource {
 public:
  virtual ~PositionSource() = default;
  virtual std::int16_t PickPosition(std::int16_t n) = 0;
};

class RandomSource : public PositionSource {
 public:
  static constexpr std::uint32_t kModulus = 1u << 24;
  // A is one more than a multiple of 4 and C is odd: every one of the 2^24
  // states comes round once per period.
  static constexpr std::uint32_t kMultiplier = 0xFD43FD;
  static constexpr std::uint32_t kIncrement = 0xC39EC3;
  static constexpr std::uint32_t kInitialState = 0x050000;

  RandomSource() = default;
  // For tests: start from any state (only the low 24 bits count).
  explicit RandomSource(std::uint32_t state) : state_(state & (kModulus - 1)) {}

  // One step; the new state divided by 2^24 (exact in single precision).
  float NextFraction();
  // One step; floor(n * state / 2^24) + 1 in integer arithmetic, so 1..n.
  // n must be at least 1.
  std::int16_t PickPosition(std::int16_t n) override;

  // The state as it stands (for tests and benchmarks; drawing never reads
  // it this way).
  std::uint32_t state() const { return state_; }

 private:
  void Step();
  std::uint32_t state_ = kInitialState;
};

}  // namespace jumb

#endif  // JUMB_OPS_RANDOM_SOURCE_H_
