// The arithmetic between a volume slider's knob and a control's level, in 64 bits and kept
// inside the control's range, so that no range (a minimum equal to the maximum, negative
// bounds, the full 32-bit range) divides by zero, overflows or leaves [minimum, maximum].
//
//   KnobOffsetForLevel   where the knob stands for a level: 0..travel, truncated toward zero;
//                        0 for an empty range (minimum >= maximum)
//   LevelForKnobOffset   the level a knob position asks for: minimum..maximum
#pragma once

int KnobOffsetForLevel(int minimum, int maximum, int level, int travel);
int LevelForKnobOffset(int minimum, int maximum, int offset, int travel);
