// Camera pictures to YUV420P: semi-planar pictures of widths libswscale's own NV12 path cannot
// take (not a multiple of 32) convert, unscaled, with their chroma in the right planes.
#include <videocapture/v4l2_frame.h>

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SemiPlanarCase {
  uint32_t fourcc;
  unsigned width, height;
};

class SemiPlanarTest : public testing::TestWithParam<SemiPlanarCase> {};

TEST_P(SemiPlanarTest, ConvertsAtItsOwnSizeWithTheChromaInPlace)
{
  const SemiPlanarCase& c = GetParam();
  videocapture::V4l2FrameConverter converter;
  ASSERT_TRUE(converter.SetLayout(c.fourcc, c.width, c.height, 0));
  const size_t luma = static_cast<size_t>(c.width) * c.height;
  // Flat grey luminance; chroma U = 90, V = 170 (in the order the format keeps them).
  std::vector<uint8_t> picture(luma * 3 / 2, 128);
  const bool vFirst = c.fourcc == V4L2_PIX_FMT_NV21;
  for (size_t i = luma; i < picture.size(); i += 2) {
    picture[i] = vFirst ? 170 : 90;
    picture[i + 1] = vFirst ? 90 : 170;
  }
  videocapture::CapturedFrame frame;
  ASSERT_TRUE(converter.Convert(picture.data(), picture.size(), frame));
  ASSERT_EQ(frame.width, c.width);
  ASSERT_EQ(frame.height, c.height);
  ASSERT_EQ(frame.yuv420p.size(), luma * 3 / 2);
  EXPECT_NEAR(frame.yuv420p[luma / 2], 128, 2);
  EXPECT_NEAR(frame.yuv420p[luma + luma / 8], 90, 2) << "U";
  EXPECT_NEAR(frame.yuv420p[luma + luma / 4 + luma / 8], 170, 2) << "V";
  // A picture shorter than its layout is refused.
  EXPECT_FALSE(converter.Convert(picture.data(), picture.size() - 1, frame));
}

INSTANTIATE_TEST_SUITE_P(Formats, SemiPlanarTest,
                         testing::Values(SemiPlanarCase{V4L2_PIX_FMT_NV12, 176, 144},
                                         SemiPlanarCase{V4L2_PIX_FMT_NV21, 176, 144},
                                         SemiPlanarCase{V4L2_PIX_FMT_NV12, 16, 32},
                                         SemiPlanarCase{V4L2_PIX_FMT_NV12, 640, 480}));

}  // namespace
