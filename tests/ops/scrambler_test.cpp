#include "ops/scrambler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ops/scripted_draws.h"

namespace jumb {
namespace {

TEST(ScramblerTest, RejectedDrawsAreConsumed) {
  ScriptedDraws draws({4, 3, 3, 2, 2, 4, 1, 4, 5});
  EXPECT_EQ(Scramble("ABCDE", draws), "DCBAE");
  EXPECT_EQ(draws.used(), 9u);
}

TEST(ScramblerTest, PointValues) {
  EXPECT_EQ(PointValue("ORANGE"), 84);
  EXPECT_EQ(PointValue("AAAAA"), 25);
  EXPECT_EQ(PointValue("ZZZZZ"), 150);
  EXPECT_EQ(PointValue(" 0000"), -28 - 4 * 12);
  EXPECT_EQ(PointValue(std::string(255, '\xFF')), -15811);
}

TEST(ScramblerTest, AlwaysAPermutationWithTheRunsOwnSource) {
  RandomSource source;
  const char* words[] = {"ABCDE", "AAAAA", " LEAD", "MISSISSIPPI",
                         "A B C D E F"};
  for (const char* word : words) {
    for (int round = 0; round < 50; ++round) {
      Text scrambled = Scramble(word, source);
      Text sorted_in = word, sorted_out = scrambled;
      std::sort(sorted_in.begin(), sorted_in.end());
      std::sort(sorted_out.begin(), sorted_out.end());
      EXPECT_EQ(sorted_in, sorted_out) << word << " -> " << scrambled;
    }
  }
  ScriptedDraws same({1, 2, 3, 4, 5});
  EXPECT_EQ(Scramble("AAAAA", same), "AAAAA");
}

TEST(ScramblerTest, SameDrawsGiveSameScrambleAcrossRuns) {
  // A run's first draws of five positions are 4 3 3 2 2 4 1 4 5 (the
  // second 3, 2 and 4 and the third 4 rejected), then 4 1 3 5 4 2 (the
  // second 4 rejected).
  RandomSource run1;
  EXPECT_EQ(Scramble("ABCDE", run1), "DCBAE");
  EXPECT_EQ(run1.state(), 13664875u);  // the ninth state of the run
  EXPECT_EQ(Scramble("ABCDE", run1), "DACEB");
  EXPECT_EQ(run1.state(), 6266897u);  // six draws more
  // A new run starts the sequence again.
  RandomSource run2;
  EXPECT_EQ(Scramble("ABCDE", run2), "DCBAE");
  // Seven positions: 5 4 5 3 3 6 1 6 6 5 ... 29 draws in all.
  RandomSource run3;
  EXPECT_EQ(Scramble("JUMBLIX", run3), "LBMIJXU");
  EXPECT_EQ(Scramble("JUMBLIX", run3), "UILXBJM");
  // The sequence continues, so the same word usually scrambles differently
  // the second time; a long word makes a repeat practically impossible.
  RandomSource run4;
  Text first = Scramble("ABCDEFGHIJKLMNOP", run4);
  EXPECT_NE(Scramble("ABCDEFGHIJKLMNOP", run4), first);
}

}  // namespace
}  // namespace jumb
