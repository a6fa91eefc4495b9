// YUV4MPEG2 (".y4m") files of 4:2:0 pictures: a reader and a writer, for the tools and tests
// that feed pictures to a call or keep the pictures a call showed.
//
// A file is the header line "YUV4MPEG2 W<width> H<height> F<num>:<den> Ip A1:1 C420jpeg" (the
// reader takes any order of the parameters and C420, C420jpeg, C420paldv, C420mpeg2 or none),
// then per picture "FRAME" (with optional parameters) and a newline, and the Y, U and V planes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class PY4MReader {
 public:
  PY4MReader() = default;
  ~PY4MReader();
  PY4MReader(const PY4MReader &) = delete;
  PY4MReader &operator=(const PY4MReader &) = delete;

  // Opens the file and reads its header; false with the reason in error.
  bool Open(const std::string &path, std::string *error = nullptr);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  unsigned Width() const { return width_; }
  unsigned Height() const { return height_; }
  // Frames per second (rounded, at least 1).
  unsigned FrameRate() const;
  size_t FrameBytes() const { return static_cast<size_t>(width_) * height_ * 3 / 2; }

  // Reads the next picture (FrameBytes() bytes, YUV420P); false at the end or on a damaged
  // frame. With loop set, the end starts again at the first picture.
  bool ReadFrame(uint8_t *yuv420p, bool loop = false);

 private:
  bool ReadHeader(std::string *error);
  std::FILE *file_ = nullptr;
  unsigned width_ = 0, height_ = 0;
  unsigned rateNum_ = 25, rateDen_ = 1;
  long firstFrame_ = 0;
};

class PY4MWriter {
 public:
  PY4MWriter() = default;
  ~PY4MWriter();
  PY4MWriter(const PY4MWriter &) = delete;
  PY4MWriter &operator=(const PY4MWriter &) = delete;

  // Creates the file for pictures of the size; the header is written with the first picture,
  // so the size may still change until then (SetSize).
  bool Open(const std::string &path, unsigned width, unsigned height, unsigned frameRate);
  bool SetSize(unsigned width, unsigned height);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  unsigned Width() const { return width_; }
  unsigned Height() const { return height_; }

  // Appends one picture of Width() x Height() (YUV420P) and flushes it to the file.
  bool WriteFrame(const uint8_t *yuv420p, size_t bytes);
  unsigned FramesWritten() const { return frames_; }

 private:
  std::FILE *file_ = nullptr;
  unsigned width_ = 0, height_ = 0, rate_ = 25, frames_ = 0;
};

// Reads a whole .y4m file: every picture; false when it cannot be read.
bool ReadY4MFile(const std::string &path, unsigned &width, unsigned &height,
                 std::vector<std::vector<uint8_t>> &pictures);
