// Tests of the WAV reader: every PCM shape read, unplayable files refused, unreadable ones reported.
#include "platform/wav_file.h"

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "wav_test_files.h"

namespace {

using namespace wav_test;

// Each case must parse, and the reader must report the file's own channel count, rate and bit
// depth along with samples widened to signed 16 bits.
TEST(WavFile, ReadsPcmOfEachShape)
{
  // For 8-bit files the expected samples are (byte - 128) * 256: 0x80 gives 0, 0x00 gives -32768,
  // 0xFF gives 127 * 256 = 32512 and 0x81 gives 256.
  struct Case {
    const char* name;
    std::string file;
    unsigned channels, rate, bits;
    std::vector<int16_t> samples;
  } cases[] = {
      {"16-bit mono",
       PcmFile(1, 8000, 16, Samples16({0, 1000, -1000, 32767, -32768})),
       1,
       8000,
       16,
       {0, 1000, -1000, 32767, -32768}},
      {"16-bit stereo", PcmFile(2, 44100, 16, Samples16({1, -1, 2, -2})), 2, 44100, 16, {1, -1, 2, -2}},
      // 8-bit samples are unsigned around 128.
      {"8-bit mono", PcmFile(1, 11025, 8, std::string("\x80\x00\xFF\x81", 4)), 1, 11025, 8, {0, -32768, 32512, 256}},
      {"8-bit stereo, odd data padded", PcmFile(2, 22050, 8, std::string("\x80\xFF\x00", 3)), 2, 22050, 8, {0, 32512}},
      {"extra chunks around",
       Riff(Chunk("LIST", "abc") + Chunk("fmt ", FormatBody(1, 8000, 16)) + Chunk("fact", Le32(2)) +
            Chunk("data", Samples16({7, 8}))),
       1,
       8000,
       16,
       {7, 8}},
      {"extensible PCM",
       Riff(Chunk("fmt ", FormatBody(1, 16000, 16, 0xFFFE) + Le16(22) + Le16(16) + Le32(4) + Le16(1) +
                              std::string(14, '\x10')) +
            Chunk("data", Samples16({5}))),
       1,
       16000,
       16,
       {5}},
      // A stream whose sizes were never filled in, and a data size beyond the end.
      {"data size unset",
       Riff(Chunk("fmt ", FormatBody(1, 8000, 16)) + Chunk("data", 0xFFFFFFFFu, Samples16({3, 4}))),
       1,
       8000,
       16,
       {3, 4}},
      {"last frame incomplete", PcmFile(2, 8000, 16, Samples16({1, 2, 3})), 2, 8000, 16, {1, 2}},
  };
  // In the odd-length cases, 3 bytes of 8-bit stereo hold one whole frame (0x80, 0xFF), so the
  // third byte and the chunk's pad byte are dropped; 3 samples of 16-bit stereo likewise keep only
  // the frame {1, 2}.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WavSound sound;
    std::string error;
    // On the first case that fails to parse, ASSERT ends the whole test and prints the reader's
    // own error.
    ASSERT_TRUE(ParseWav(c.file, sound, &error)) << error;
    EXPECT_EQ(sound.channels, c.channels);
    EXPECT_EQ(sound.sampleRate, c.rate);
    EXPECT_EQ(sound.fileBits, c.bits);
    EXPECT_EQ(sound.samples, c.samples);
  }
}

TEST(WavFile, RefusesWhatItCannotPlay)
{
  const std::string data = Samples16({1, 2});
  std::string badAlign = FormatBody(1, 8000, 16);
  // FormatBody lays out tag, channels, rate, byte rate, block align and bits, so byte 12 is the
  // low byte of block align; 4 disagrees with the 2 that one 16-bit channel needs.
  badAlign[12] = 4;
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"empty", ""},
      {"short header", "RIFF\x04\0\0\0WAV"},
      {"not RIFF", "RIFX" + Le32(4) + "WAVE"},
      {"not WAVE", "RIFF" + Le32(4) + "AVI "},
      {"no chunks", Riff("")},
      {"data before format", Riff(Chunk("data", data) + Chunk("fmt ", FormatBody(1, 8000, 16)))},
      {"no data", Riff(Chunk("fmt ", FormatBody(1, 8000, 16)))},
      {"format too short", Riff(Chunk("fmt ", FormatBody(1, 8000, 16).substr(0, 14)) + Chunk("data", data))},
      {"format longer than the file", Riff(Chunk("fmt ", 400, FormatBody(1, 8000, 16)))},
      {"chunk size near 4 GiB", Riff(Chunk("LIST", 0xFFFFFFF0u, "x") + Chunk("data", data))},
      {"compressed", Riff(Chunk("fmt ", FormatBody(1, 8000, 16, 6)) + Chunk("data", data))},
      {"extensible too short", Riff(Chunk("fmt ", FormatBody(1, 8000, 16, 0xFFFE)) + Chunk("data", data))},
      {"three channels", PcmFile(3, 8000, 16, data + data + data)},
      {"no channels", Riff(Chunk("fmt ", FormatBody(0, 8000, 16)) + Chunk("data", data))},
      {"24 bits", PcmFile(1, 8000, 24, data + data + data)},
      {"rate too low", PcmFile(1, 999, 16, data)},
      {"rate too high", PcmFile(1, 192001, 16, data)},
      {"block alignment wrong", Riff(Chunk("fmt ", badAlign) + Chunk("data", data))},
      {"no whole frame", PcmFile(2, 8000, 16, Samples16({1}))},
      {"empty data", PcmFile(1, 8000, 16, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WavSound sound;
    std::string error;
    // A refused file must explain itself in error and leave sound.samples empty, even where the
    // header parsed and only the data was wrong.
    EXPECT_FALSE(ParseWav(c.file, sound, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(sound.samples.empty());
  }
}

// LoadWavFile reads a file from disk into the same kind of WavSound that a parse fills; sound and
// error are reused across the three calls.
TEST(WavFile, LoadsFilesAndReportsUnreadableOnes)
{
  TempFolder folder;
  const std::string path = folder / "ring.wav";
  ASSERT_TRUE(WriteFile(path, PcmFile(1, 8000, 16, Samples16({9, 10}))));
  WavSound sound;
  std::string error;
  ASSERT_TRUE(LoadWavFile(path, sound, &error)) << error;
  EXPECT_EQ(sound.samples, (std::vector<int16_t>{9, 10}));

  EXPECT_FALSE(LoadWavFile(folder / "missing.wav", sound, &error));
  // A missing file must report "cannot open"; a folder path must fail too, but its error text is
  // not checked.
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  EXPECT_FALSE(LoadWavFile(folder.Path(), sound, &error)) << "a folder";
}

}  // namespace
