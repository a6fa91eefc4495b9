// Knob position and level: the panel's sliders with a travel of 84 pixels (track 100, knob 16).
#include "mixer/volume_slider.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(VolumeSlider, KnobOffsetForLevel)
{
  struct Case {
    int minimum, maximum, level, offset;
  } cases[] = {
      {0, 65535, 0, 0},
      {0, 65535, 65535, 84},
      {0, 65535, 32767, 41},  // 41.99 truncated: one pixel left of where it was set
      {0, 100, 50, 42},
      {-64, 0, -32, 42},      // negative bounds
      {0, 65535, 70000, 84},  // a level past the ends stays on the track
      {0, 65535, -5, 0},
      {7, 7, 7, 0},                     // minimum equals maximum: no division by zero
      {10, 5, 7, 0},                    // an inverted range
      {INT_MIN, INT_MAX, INT_MAX, 84},  // the full 32-bit range does not overflow
      {INT_MIN, INT_MAX, 0, 42},
      {INT_MIN, INT_MAX, INT_MIN, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KnobOffsetForLevel(c.minimum, c.maximum, c.level, 84), c.offset)
        << c.minimum << ".." << c.maximum << " at " << c.level;
}

TEST(VolumeSlider, LevelForKnobOffset)
{
  struct Case {
    int minimum, maximum, offset, level;
  } cases[] = {
      {0, 65535, 0, 0},
      {0, 65535, 42, 32767},
      {0, 65535, 84, 65535},
      {0, 65535, 100, 65535},  // dragged past the end
      {0, 65535, -3, 0},
      {-64, 0, 42, -32},
      {5, 5, 40, 5},                    // minimum equals maximum
      {INT_MIN, INT_MAX, 84, INT_MAX},  // 64-bit arithmetic stays inside the range
      {INT_MIN, INT_MAX, 0, INT_MIN},
      {0, INT_MAX, 83, 2121918365},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LevelForKnobOffset(c.minimum, c.maximum, c.offset, 84), c.level)
        << c.minimum << ".." << c.maximum << " at " << c.offset;
}

TEST(VolumeSlider, ARoundTripNeverLeavesTheRange)
{
  const int ranges[][2] = {{0, 65535}, {-100, 27}, {0, 1}, {INT_MIN, INT_MAX}, {3, 3}};
  for (const auto& range : ranges) {
    for (int offset = -2; offset <= 86; ++offset) {
      int level = LevelForKnobOffset(range[0], range[1], offset, 84);
      EXPECT_GE(level, range[0]);
      EXPECT_LE(level, range[1]);
      int back = KnobOffsetForLevel(range[0], range[1], level, 84);
      EXPECT_GE(back, 0);
      EXPECT_LE(back, 84);
    }
  }
}

}  // namespace
