/*
 * Checks the layout arithmetic against literal numbers, without making a window. Case tables probe
 * the origin and the fill at their edges, and a sweep compares the drawn widths with integer
 * division. The last test checks the painted boxes' horizontal symmetry.
 */
#include "window/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace lumo {
namespace {

TEST(WindowLayout, OriginCentresAndRoundsDown) {
  struct Case {
    int width, height;
    Origin want;
  } cases[] = {
      {1920, 1080, {730, 424}},
      {1366, 768, {453, 268}},
      {1365, 767, {452, 267}},  // odd remainders round down
      {460, 232, {0, 0}},
      {459, 231, {-1, -1}},  // a smaller screen: below zero, still rounded down
      {100, 100, {-180, -66}},
      {0, 0, {-230, -116}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(windowOrigin(c.width, c.height), c.want);
  }
}

TEST(WindowLayout, BarFillByPercent) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t percent;
    int right;  // 0: no fill drawn
  } cases[] = {
      {kMin, 0}, {-5, 0},   {0, 0},    {1, 0},    {2, 0},     {3, 0},  // 2, 5 and 8 pixels are not drawn
      {4, 103},  {10, 119}, {50, 230}, {99, 365}, {100, 368}, {101, 368}, {250, 368}, {kMax, 368},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    auto fill = barFill(c.percent);
    // Zero is free to mean no fill, since a drawn fill ends to the right of 92, the track's left
    // edge.
    if (c.right == 0) {
      EXPECT_FALSE(fill);
      continue;
    }
    ASSERT_TRUE(fill);
    EXPECT_EQ(*fill, (Box{92, 162, c.right, 170}));
  }
}

TEST(WindowLayout, BarFillIsTheIntegerShareOfTheTrack) {
  // The double-precision width never drifts from the exact integer quotient.
  for (int p = 4; p <= 100; ++p) {
    // The sweep starts at 4, the lowest percent whose fill is drawn.
    auto fill = barFill(p);
    ASSERT_TRUE(fill) << p;
    EXPECT_EQ(fill->right - fill->left, 276 * p / 100) << p;
  }
}

TEST(WindowLayout, EverythingIsCentredOnTheMiddleLine) {
  // Left and right margins are equal exactly when left plus right is the window's width, as in 92
  // + 368 = 460.
  for (const Box& b : {kMarkBox, kHeadingBox, kTitleBox, kTrackBox, kDetailBox})
    EXPECT_EQ(b.left + b.right, kWindowWidth) << b.left;
}

}  // namespace
}  // namespace lumo
