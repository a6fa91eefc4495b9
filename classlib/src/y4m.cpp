// YUV4MPEG2 reader and writer.
#include <ptlib/y4m.h>

#include <cstring>
#include <sstream>

namespace {

// The largest picture a file may announce.
constexpr unsigned kMaxSide = 4096;
// A header or FRAME line may hold at most this many characters before its newline, so a header
// with very many or very long fields is refused as not a YUV4MPEG2 file.
constexpr size_t kMaxLine = 256;

// Reads a line up to the newline (not kept); false at the end or when it is too long.
bool ReadLine(std::FILE* file, std::string& line)
{
  line.clear();
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    if (c == '\n')
      return true;
    // The check comes before the push, so a line of exactly 256 characters is accepted and the
    // 257th character fails.
    if (line.size() >= kMaxLine)
      return false;
    line.push_back(static_cast<char>(c));
  }
  // A last line that ends at end of file without a newline counts as a failure, even if characters
  // were collected.
  return false;
}

}  // namespace

PY4MReader::~PY4MReader()
{
  Close();
}

void PY4MReader::Close()
{
  if (file_ != nullptr)
    std::fclose(file_);
  file_ = nullptr;
}

bool PY4MReader::Open(const std::string& path, std::string* error)
{
  Close();
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    if (error != nullptr)
      *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // On a bad header the file is closed again, so file_ stays null and later ReadFrame calls return
  // false.
  if (!ReadHeader(error)) {
    Close();
    return false;
  }
  return true;
}

bool PY4MReader::ReadHeader(std::string* error)
{
  std::string line;
  auto fail = [&](const std::string& why) {
    if (error != nullptr)
      *error = why;
    return false;
  };
  if (!ReadLine(file_, line) || line.rfind("YUV4MPEG2", 0) != 0)
    return fail("not a YUV4MPEG2 file");
  // Skips the nine characters of the magic word; the rest splits on whitespace into tag-plus-value
  // fields, and the stream never yields an empty token, so field[0] exists.
  std::istringstream fields(line.substr(9));
  std::string field;
  while (fields >> field) {
    const char tag = field[0];
    const std::string value = field.substr(1);
    if (tag == 'W')
      width_ = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
    else if (tag == 'H')
      height_ = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
    else if (tag == 'F') {
      unsigned num = 0, den = 0;
      // A rate is taken only when both parts are positive, e.g. "F30000:1001"; a malformed or zero
      // rate leaves the earlier values, which keeps FrameRate from dividing by zero.
      if (std::sscanf(value.c_str(), "%u:%u", &num, &den) == 2 && num > 0 && den > 0) {
        rateNum_ = num;
        rateDen_ = den;
      }
    } else if (tag == 'C' && value.rfind("420", 0) != 0)
      return fail("only 4:2:0 pictures are read (C" + value + ")");
  }
  // Sides must be even because 4:2:0 chroma planes are half the width and half the height of the
  // luma plane.
  if (width_ == 0 || height_ == 0 || width_ > kMaxSide || height_ > kMaxSide || width_ % 2 != 0 || height_ % 2 != 0)
    return fail("bad picture size in the header");
  // The offset just after the header line is where a looping ReadFrame seeks back to.
  firstFrame_ = std::ftell(file_);
  return true;
}

unsigned PY4MReader::FrameRate() const
{
  // Rounds to the nearest whole rate: 30000:1001 gives (30000+500)/1001 = 30, while a rate below
  // one half, such as 1:3, rounds to 0 and is reported as 1.
  const unsigned rate = (rateNum_ + rateDen_ / 2) / rateDen_;
  return rate == 0 ? 1 : rate;
}

bool PY4MReader::ReadFrame(uint8_t* yuv, bool loop)
{
  if (file_ == nullptr || yuv == nullptr)
    return false;
  // At most two tries: the first read, and after a rewind to the first frame one more. A file with
  // no readable frame therefore fails instead of looping for ever.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string line;
    // The frame line only has to start with "FRAME" (parameters after it are ignored); a final
    // frame with too few bytes fails here.
    if (ReadLine(file_, line) && line.rfind("FRAME", 0) == 0 && std::fread(yuv, 1, FrameBytes(), file_) == FrameBytes())
      return true;
    // Rewinds only when the failure reached end of file; a malformed frame line in the middle
    // returns false without looping.
    if (!loop || !std::feof(file_) || std::fseek(file_, firstFrame_, SEEK_SET) != 0)
      return false;
  }
  return false;
}

PY4MWriter::~PY4MWriter()
{
  Close();
}

bool PY4MWriter::Open(const std::string& path, unsigned width, unsigned height, unsigned frameRate)
{
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  width_ = width;
  height_ = height;
  // A frame rate of 0 is written as 25.
  rate_ = frameRate == 0 ? 25 : frameRate;
  frames_ = 0;
  return file_ != nullptr;
}

bool PY4MWriter::SetSize(unsigned width, unsigned height)
{
  // Once the header is out the size is fixed, so only the same size is accepted.
  if (frames_ != 0)
    return width == width_ && height == height_;
  width_ = width;
  height_ = height;
  return true;
}

void PY4MWriter::Close()
{
  if (file_ != nullptr)
    std::fclose(file_);
  file_ = nullptr;
}

bool PY4MWriter::WriteFrame(const uint8_t* yuv, size_t bytes)
{
  // The luma plane is width*height and each of the two chroma planes a quarter of it: 640x480
  // gives 460800 bytes. The cast to size_t comes before the multiplication so the product is not
  // taken in unsigned.
  const size_t frameBytes = static_cast<size_t>(width_) * height_ * 3 / 2;
  if (file_ == nullptr || yuv == nullptr || frameBytes == 0 || bytes < frameBytes)
    return false;
  // The header is written with the first frame, which lets SetSize change the size until then.
  if (frames_ == 0 && std::fprintf(file_, "YUV4MPEG2 W%u H%u F%u:1 Ip A1:1 C420jpeg\n", width_, height_, rate_) < 0)
    return false;
  // Flushing after each frame lets a reader see whole frames while the file is still being
  // written.
  if (std::fputs("FRAME\n", file_) < 0 || std::fwrite(yuv, 1, frameBytes, file_) != frameBytes ||
      std::fflush(file_) != 0)
    return false;
  ++frames_;
  return true;
}

bool ReadY4MFile(const std::string& path, unsigned& width, unsigned& height,
                 std::vector<std::vector<uint8_t>>& pictures)
{
  PY4MReader reader;
  if (!reader.Open(path))
    return false;
  width = reader.Width();
  height = reader.Height();
  pictures.clear();
  std::vector<uint8_t> picture(reader.FrameBytes());
  // Each picture is copied into the list; reading stops at the first failure, and the result is
  // true even when no picture was read.
  while (reader.ReadFrame(picture.data()))
    pictures.push_back(picture);
  return true;
}
