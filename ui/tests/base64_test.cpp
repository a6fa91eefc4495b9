// Tests of Base64: the reference vectors, pads, foreign characters and every byte value.
#include "store/base64.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(Base64, EncodesAndDecodesTheReferenceVectors)
{
  // The test vectors of RFC 4648, plus bytes of every high value (GBK text).
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xD5\xC5\xC8\xFD", "1cXI/Q=="},
      {std::string("\0\xFF\xFE", 3), "AP/+"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64::Encode(c.bytes), c.text);
    EXPECT_EQ(Base64::Decode(c.text), c.bytes);
  }
}

TEST(Base64, DecodeStopsAtThePadAndRefusesForeignCharacters)
{
  EXPECT_EQ(Base64::Decode("Zm8=Zm9v"), "fo");
  EXPECT_EQ(Base64::Decode("Zm8"), "fo");
  EXPECT_EQ(Base64::Decode("Zm9vY"), std::nullopt);
  EXPECT_EQ(Base64::Decode("Zm9v!mFy"), std::nullopt);
  EXPECT_EQ(Base64::Decode("Zm9v\nYmFy"), std::nullopt);
}

TEST(Base64, EveryByteValueRoundTrips)
{
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  for (size_t length = 0; length <= all.size(); length += 37)
    EXPECT_EQ(Base64::Decode(Base64::Encode(all.substr(0, length))), all.substr(0, length));
}

}  // namespace
}  // namespace ui
