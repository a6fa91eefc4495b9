// Test helpers for video: PSNR of the luminance, and the check of the pictures a telephone
// received against the test pictures regenerated from the frame number drawn into them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_video {

// PSNR of the Y planes (width x height bytes each), in dB; 99 for identical planes.
double PsnrY(const uint8_t* a, const uint8_t* b, unsigned width, unsigned height);
// The lowest PSNR of the Y planes over bands of 16 rows: a picture put together from two
// pictures (a band of an older one) scores low even where the rest matches.
double WorstBandPsnrY(const uint8_t* a, const uint8_t* b, unsigned width, unsigned height);

struct ReceivedPictures {
  bool readable = false;
  unsigned width = 0, height = 0;
  unsigned pictures = 0;              // in the file
  unsigned numbered = 0;              // whose frame number could be read
  std::vector<double> psnr;           // of each numbered picture against its regenerated original
  std::vector<double> worstBandPsnr;  // the same, of the picture's worst band of 16 rows
  std::vector<int> numbers;           // each numbered picture's frame number
  unsigned coloursInOrder = 0;        // numbered pictures whose eight bars have the right colours
  unsigned distinctNumbers = 0;

  double MeanPsnr() const;
  double MedianPsnr() const;
};

// Reads a .y4m file of received test pictures and compares each with the test picture of the
// number drawn into it.
ReceivedPictures CheckReceivedTestPictures(const std::string& y4mPath);

}  // namespace test_video
