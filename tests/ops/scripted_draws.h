// Positions handed out from a script, for tests that must know every draw
// the scrambler makes.
#ifndef JUMB_TESTS_OPS_SCRIPTED_DRAWS_H_
#define JUMB_TESTS_OPS_SCRIPTED_DRAWS_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ops/random_source.h"

namespace jumb {

class ScriptedDraws : public PositionSource {
 public:
  explicit ScriptedDraws(std::vector<std::int16_t> draws)
      : draws_(std::move(draws)) {}
  std::int16_t PickPosition(std::int16_t) override {
    EXPECT_LT(used_, draws_.size()) << "scramble asked for too many draws";
    return used_ < draws_.size() ? draws_[used_++] : 1;
  }
  std::size_t used() const { return used_; }

 private:
  std::vector<std::int16_t> draws_;
  std::size_t used_ = 0;
};

}  // namespace jumb

#endif  // JUMB_TESTS_OPS_SCRIPTED_DRAWS_H_
