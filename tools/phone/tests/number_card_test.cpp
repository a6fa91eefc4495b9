// The number card against the test picture: pictures of the two sources differ pixel by pixel,
// the number is drawn in, and the card's file reads back as the pictures drawn.
#include "number_card.h"

#include <ptlib/video.h>
#include <ptlib/y4m.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr unsigned kWidth = 352, kHeight = 288;

std::vector<uint8_t> Card(unsigned frame, const std::string& number, unsigned width = kWidth, unsigned height = kHeight)
{
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3 / 2);
  DrawNumberCard(picture.data(), width, height, frame, number);
  return picture;
}

std::vector<uint8_t> TestPicture(unsigned frame, unsigned width = kWidth, unsigned height = kHeight)
{
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3 / 2);
  PTestPicture::Draw(picture.data(), width, height, frame);
  return picture;
}

// The share of the luminance samples that differ by more than 32 between the two pictures.
double DifferingShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, unsigned width, unsigned height)
{
  unsigned differing = 0;
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
    if (std::abs(int(a[i]) - int(b[i])) > 32)
      ++differing;
  return double(differing) / (double(width) * height);
}

TEST(NumberCard, DiffersFromTheTestPictureAtEverySize)
{
  const struct {
    unsigned width, height;
  } sizes[] = {{352, 288}, {176, 144}, {128, 96}};
  for (const auto& size : sizes)
    for (unsigned frame : {0u, 7u, CardLoopFrames - 1}) {
      const double share = DifferingShare(Card(frame, "1001", size.width, size.height),
                                          TestPicture(frame, size.width, size.height), size.width, size.height);
      EXPECT_GT(share, 0.5) << size.width << "x" << size.height << " picture " << frame;
      // The test picture's frame code is not there to be read back.
      EXPECT_EQ(
          PTestPicture::ReadFrameNumber(Card(frame, "1001", size.width, size.height).data(), size.width, size.height),
          -1);
    }
}

TEST(NumberCard, TheNumberIsDrawnIn)
{
  // Another number changes the picture where the digits are; the same one draws it again alike.
  EXPECT_EQ(Card(3, "1001"), Card(3, "1001"));
  EXPECT_GT(DifferingShare(Card(3, "1001"), Card(3, "8002"), kWidth, kHeight), 0.03);
  EXPECT_GT(DifferingShare(Card(3, "1001"), Card(3, ""), kWidth, kHeight), 0.05);
  // The moving square: pictures of one loop differ, a loop apart they are alike.
  EXPECT_NE(Card(0, "1001"), Card(CardLoopFrames / 2, "1001"));
  EXPECT_EQ(Card(1, "1001"), Card(1 + CardLoopFrames, "1001"));
}

TEST(NumberCard, TheFileHoldsOneLoopOfTheCard)
{
  const std::string path = (std::filesystem::path(testing::TempDir()) / "number_card_test.y4m").string();
  std::string error;
  ASSERT_TRUE(WriteNumberCardFile(path, "1001", error)) << error;
  unsigned width = 0, height = 0;
  std::vector<std::vector<uint8_t>> pictures;
  ASSERT_TRUE(ReadY4MFile(path, width, height, pictures));
  std::remove(path.c_str());
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  ASSERT_EQ(pictures.size(), CardLoopFrames);
  for (unsigned frame = 0; frame < CardLoopFrames; ++frame) {
    EXPECT_EQ(pictures[frame], Card(frame, "1001")) << frame;
    EXPECT_GT(DifferingShare(pictures[frame], TestPicture(frame), kWidth, kHeight), 0.5) << frame;
  }
}

}  // namespace
