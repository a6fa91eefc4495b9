// The number card: the picture a phone sends in place of the test picture so that the far end
// sees who is calling, its number in large digits over a pattern of its own.
#pragma once

#include <cstdint>
#include <string>

// Draws card picture `frame` into a YUV420P buffer of width x height (even, 16 and up): a
// diagonal blue and violet gradient, a light panel across the middle with the number's digits
// (0 to 9; any other character leaves a gap) in dark blue, and a small orange square that goes
// round the panel once every CardLoopFrames pictures.
void DrawNumberCard(uint8_t* yuv420p, unsigned width, unsigned height, unsigned frame, const std::string& number);

inline constexpr unsigned CardLoopFrames = 50;

// Writes one loop of the card (CardLoopFrames pictures, CIF, 25 per second) to a .y4m file, for
// sending it as "y4m:FILE"; false with the reason in error.
bool WriteNumberCardFile(const std::string& path, const std::string& number, std::string& error);
