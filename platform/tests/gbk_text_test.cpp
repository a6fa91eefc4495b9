// Tests of GBK text: conversions both ways from tables of cases, and cuts that keep characters whole.
#include "platform/gbk_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// "你好" and "中文" in GBK and UTF-8.
const std::string kNihaoGbk = "\xC4\xE3\xBA\xC3";
const std::string kNihaoUtf8 = "\xE4\xBD\xA0\xE5\xA5\xBD";
const std::string kZhongwenGbk = "\xD6\xD0\xCE\xC4";
// GbkToUtf8 emits this sequence once for each byte it cannot convert, as the bad-byte cases below
// show.
const std::string kReplacement = "\xEF\xBF\xBD";

// The name becomes the test-name suffix through the lambda after each table, so it may use only
// letters, digits and underscores.
struct ConversionCase {
  const char* name;
  std::string input;
  std::string expected;
};

class GbkToUtf8Test : public testing::TestWithParam<ConversionCase> {};

TEST_P(GbkToUtf8Test, Converts)
{
  EXPECT_EQ(GbkToUtf8(GetParam().input), GetParam().expected);
}

// A lead byte with no valid trail becomes one replacement by itself, and the byte after it is
// converted normally, as the kept " x" shows.
INSTANTIATE_TEST_SUITE_P(Table, GbkToUtf8Test,
                         testing::Values(ConversionCase{"empty", "", ""}, ConversionCase{"ascii", "abc 123", "abc 123"},
                                         ConversionCase{"chinese", kNihaoGbk + "!", kNihaoUtf8 + "!"},
                                         ConversionCase{"bad_byte_in_middle",
                                                        "a\xFF"
                                                        "b",
                                                        "a" + kReplacement + "b"},
                                         ConversionCase{"lead_byte_cut_off_at_end", "ab\xC4", "ab" + kReplacement},
                                         ConversionCase{"lead_byte_without_trail", "\xC4 x", kReplacement + " x"},
                                         ConversionCase{"text_after_bad_bytes_kept", "\xFF\xFF" + kNihaoGbk,
                                                        kReplacement + kReplacement + kNihaoUtf8}),
                         [](const auto& info) { return std::string(info.param.name); });

class Utf8ToGbkTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(Utf8ToGbkTest, Converts)
{
  EXPECT_EQ(Utf8ToGbk(GetParam().input), GetParam().expected);
}

// Anything GBK cannot hold becomes one '?' per sequence: the four-byte emoji gives a single '?',
// and a sequence cut off at the end gives one '?' too.
INSTANTIATE_TEST_SUITE_P(Table, Utf8ToGbkTest,
                         testing::Values(ConversionCase{"empty", "", ""},
                                         ConversionCase{"chinese", "x" + kNihaoUtf8, "x" + kNihaoGbk},
                                         ConversionCase{"emoji_not_in_gbk", "a\xF0\x9F\x98\x80!", "a?!"},
                                         ConversionCase{"invalid_utf8_byte", "a\xFF!" + kNihaoUtf8, "a?!" + kNihaoGbk},
                                         ConversionCase{"cut_off_sequence_at_end", "ab\xE4\xBD", "ab?"}),
                         [](const auto& info) { return std::string(info.param.name); });

// 2000 repetitions give 8000 GBK and 12000 UTF-8 bytes, checking that neither direction stops
// short on long input.
TEST(GbkText, LongTextConvertsWhole)
{
  std::string gbk, utf8;
  for (int i = 0; i < 2000; ++i) {
    gbk += kNihaoGbk;
    utf8 += kNihaoUtf8;
  }
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  EXPECT_EQ(Utf8ToGbk(utf8), gbk);
}

TEST(GbkText, EveryDoubleByteCharacterRoundTrips)
{
  int converted = 0;
  // Leads 0x81 to 0xFE and trails 0x40 to 0xFE without 0x7F make 126 × 190 = 23940 pairs.
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F)
        continue;
      std::string gbk{static_cast<char>(lead), static_cast<char>(trail)};
      std::string utf8 = GbkToUtf8(gbk);
      if (utf8 == kReplacement)
        continue;  // unassigned code
      ++converted;
      ASSERT_EQ(Utf8ToGbk(utf8), gbk) << std::hex << lead << " " << trail;
    }
  // Unassigned codes are skipped, but more than 21000 of the 23940 pairs must convert and come
  // back.
  EXPECT_GT(converted, 21000);
}

// expected is a byte count; GbkTruncate must cut at the same place GbkSafeLength reports.
struct CutCase {
  const char* name;
  std::string text;
  std::size_t maxBytes;
  std::size_t expected;
};

class GbkSafeLengthTest : public testing::TestWithParam<CutCase> {};

TEST_P(GbkSafeLengthTest, NeverSplitsACharacter)
{
  const CutCase& c = GetParam();
  EXPECT_EQ(GbkSafeLength(c.text, c.maxBytes), c.expected);
  EXPECT_EQ(GbkTruncate(c.text, c.maxBytes), c.text.substr(0, c.expected));
}

// In "mixed", '1' plus the first character ends at 5, '2' at 6, and the next character would end
// at 8, past the limit of 7, so 6 is kept; trail bytes in the ASCII range, even the backslash,
// still belong to their lead.
INSTANTIATE_TEST_SUITE_P(Table, GbkSafeLengthTest,
                         testing::Values(CutCase{"ascii", "abcdef", 3, 3}, CutCase{"fits", "ab" + kNihaoGbk, 6, 6},
                                         CutCase{"longer_limit", "ab" + kNihaoGbk, 100, 6},
                                         CutCase{"cut_after_double_byte", "ab" + kNihaoGbk, 4, 4},
                                         CutCase{"cut_would_fall_inside_double_byte", "ab" + kNihaoGbk, 5, 4},
                                         CutCase{"cut_inside_first_character", kNihaoGbk, 1, 0},
                                         CutCase{"zero", kNihaoGbk, 0, 0},
                                         CutCase{"ascii_range_trail_byte", "\xC4\x41\x42", 1, 0},
                                         CutCase{"backslash_trail_byte",
                                                 "\xB0\x5C"
                                                 "x",
                                                 2, 2},
                                         CutCase{"lead_before_non_trail_stands_alone", "\xC4\x20\x42", 1, 1},
                                         CutCase{"single_byte_0x80", "\x80" + kNihaoGbk, 2, 1},
                                         CutCase{"mixed", "1" + kNihaoGbk + "2" + kZhongwenGbk, 7, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GbkText, CopyBoundedCutsAtACharacterAndTerminates)
{
  char buffer[6];
  // Filling with 'X' shows that a terminator really is written after the copied bytes.
  std::memset(buffer, 'X', sizeof buffer);
  // A buffer of n bytes holds at most n − 1 text bytes and a terminating NUL.
  GbkCopyBounded(buffer, sizeof buffer, "abc" + kNihaoGbk);  // 7 bytes into room for 5
  EXPECT_STREQ(buffer, "abc\xC4\xE3");

  GbkCopyBounded(buffer, 5, "abc" + kNihaoGbk);  // room for 4: the character would be split
  EXPECT_STREQ(buffer, "abc");

  GbkCopyBounded(buffer, 1, "abc");
  EXPECT_STREQ(buffer, "");

  buffer[0] = 'Q';
  // With a size of 0 nothing is written, not even a terminator.
  GbkCopyBounded(buffer, 0, "abc");
  EXPECT_EQ(buffer[0], 'Q');
}

TEST(GbkText, EventTextIsCutTo255Bytes)
{
  std::string text(254, 'a');
  // 254 'a' bytes plus a two-byte character would need 256 text bytes, one more than the 255 that
  // fit, so the whole character is dropped.
  text += kNihaoGbk;  // the character straddles byte 255
  char buffer[256];
  GbkCopyBounded(buffer, sizeof buffer, text);
  EXPECT_EQ(std::strlen(buffer), 254u);
  GbkCopyBounded(buffer, sizeof buffer, std::string(300, 'b'));
  EXPECT_EQ(std::strlen(buffer), 255u);
}

}  // namespace
