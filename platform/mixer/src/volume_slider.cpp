// The arithmetic between a volume slider's knob and a control's level.
#include "mixer/volume_slider.h"

#include <algorithm>
#include <cstdint>

// Maps a level proportionally onto 0..travel, clamping out-of-range levels and working in 64 bits.
// For range 0..100, level 50 and travel 200 the offset is 100; an empty range or no travel gives
// 0.
int KnobOffsetForLevel(int minimum, int maximum, int level, int travel)
{
  if (maximum <= minimum || travel <= 0)
    return 0;
  const std::int64_t span = std::int64_t{maximum} - minimum;
  const std::int64_t above = std::clamp<std::int64_t>(std::int64_t{level} - minimum, 0, span);
  return static_cast<int>(above * travel / span);
}

// The inverse mapping, rounding down: offset 99 of travel 200 over 0..100 gives 9900 / 200 = 49.
int LevelForKnobOffset(int minimum, int maximum, int offset, int travel)
{
  if (maximum <= minimum || travel <= 0)
    return minimum;
  const std::int64_t span = std::int64_t{maximum} - minimum;
  const std::int64_t knob = std::clamp(offset, 0, travel);
  return static_cast<int>(minimum + span * knob / travel);
}
