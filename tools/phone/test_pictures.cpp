// test_pictures: writes the numbered test pictures to a .y4m file, for feeding a phone with
// --video-in y4m:FILE.
//   test_pictures qcif|cif FRAMES RATE OUT.y4m
#include <ptlib/video.h>
#include <ptlib/y4m.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
  // Usage errors exit with 2 and file errors with 1.
  if (argc != 5 || (std::string(argv[1]) != "qcif" && std::string(argv[1]) != "cif")) {
    std::cerr << "usage: test_pictures qcif|cif FRAMES RATE OUT.y4m\n";
    return 2;
  }
  const bool cif = std::string(argv[1]) == "cif";
  // QCIF is 176x144 and CIF is 352x288.
  const unsigned width = cif ? 352 : 176, height = cif ? 288 : 144;
  // strtol gives 0 for text that is not a number, and the range check refuses that; trailing
  // characters after the digits are ignored.
  const long frames = std::strtol(argv[2], nullptr, 10);
  const long rate = std::strtol(argv[3], nullptr, 10);
  if (frames <= 0 || frames > 100000 || rate <= 0 || rate > 100) {
    std::cerr << "test_pictures: FRAMES 1..100000, RATE 1..100\n";
    return 2;
  }
  PY4MWriter writer;
  if (!writer.Open(argv[4], width, height, static_cast<unsigned>(rate))) {
    std::cerr << "test_pictures: cannot create " << argv[4] << "\n";
    return 1;
  }
  // One I420 picture, Y plane plus two quarter planes: 176*144*3/2 = 38016 bytes for QCIF. The
  // buffer is reused for each frame.
  std::vector<BYTE> picture(width * height * 3 / 2);
  for (long n = 0; n < frames; ++n) {
    // Picture n carries the number n, so the file holds numbers 0 to FRAMES-1 in order.
    PTestPicture::Draw(picture.data(), width, height, static_cast<unsigned>(n));
    if (!writer.WriteFrame(picture.data(), picture.size())) {
      std::cerr << "test_pictures: cannot write " << argv[4] << "\n";
      return 1;
    }
  }
  return 0;
}
