// A V4L2 camera: mmap streaming of YUYV or MJPG pictures, decoded and converted to YUV420P.
#include "v4l2_source.h"

#include <videocapture/v4l2_io.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace videocapture {

namespace {

constexpr unsigned kBufferCount = 4;
constexpr unsigned kMaxSide = 4096;

// ---------------------------------------------------------------------------------------------

class SystemIo : public V4l2Io {
 public:
  int Open(const std::string & path, int flags) override { return ::open(path.c_str(), flags); }
  int Close(int fd) override { return ::close(fd); }
  int Ioctl(int fd, unsigned long request, void * arg) override
  {
    int result;
    do
      result = ::ioctl(fd, request, arg);
    while (result < 0 && errno == EINTR);
    return result;
  }
  void * Mmap(size_t length, int fd, off_t offset) override
  {
    return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  }
  int Munmap(void * address, size_t length) override { return ::munmap(address, length); }
  int Poll(pollfd * fds, nfds_t count, int timeoutMs) override
  {
    return ::poll(fds, count, timeoutMs);
  }
  std::vector<std::string> DevicePaths() override
  {
    std::vector<std::string> paths;
    std::error_code ignored;
    for (const auto & entry : std::filesystem::directory_iterator("/dev", ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("video", 0) == 0 && name.size() > 5 &&
          std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end(), [](const std::string & a, const std::string & b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return paths;
  }
};

std::string FourCC(uint32_t code)
{
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i)
    text[static_cast<size_t>(i)] = static_cast<char>((code >> (8 * i)) & 0xff);
  return text;
}

bool IsCaptureDevice(const v4l2_capability & caps)
{
  const uint32_t c = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps
                                                                      : caps.capabilities;
  return (c & V4L2_CAP_VIDEO_CAPTURE) != 0 && (c & V4L2_CAP_STREAMING) != 0;
}

}  // namespace

std::shared_ptr<V4l2Io> SystemV4l2Io()
{
  static const std::shared_ptr<V4l2Io> io = std::make_shared<SystemIo>();
  return io;
}

std::vector<std::string> ListCaptureDevices(std::shared_ptr<V4l2Io> io)
{
  if (!io)
    io = SystemV4l2Io();
  std::vector<std::string> devices;
  for (const std::string & path : io->DevicePaths()) {
    const int fd = io->Open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0)
      continue;
    v4l2_capability caps{};
    if (io->Ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0 && IsCaptureDevice(caps))
      devices.push_back(path);
    io->Close(fd);
  }
  return devices;
}

// ---------------------------------------------------------------------------------------------

struct V4l2Source::Decoder {
  AVCodecContext * context = nullptr;
  AVFrame * frame = nullptr;
  AVPacket * packet = nullptr;
  ~Decoder()
  {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

V4l2Source::V4l2Source(std::shared_ptr<V4l2Io> io) : io_(std::move(io))
{
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

V4l2Source::~V4l2Source()
{
  if (fd_ >= 0) {
    if (streaming_) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      io_->Ioctl(fd_, VIDIOC_STREAMOFF, &type);
    }
    for (const Buffer & buffer : buffers_)
      io_->Munmap(buffer.start, buffer.length);
    io_->Close(fd_);
  }
  if (wakeFd_ >= 0)
    ::close(wakeFd_);
  sws_freeContext(scaler_);
}

bool V4l2Source::Fail(const std::string & what, std::string & error)
{
  error = path_ + ": " + what + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
  return false;
}

bool V4l2Source::Open(const std::string & path, unsigned width, unsigned height, unsigned fps,
                      std::string & error)
{
  path_ = path;
  errno = 0;
  if (wakeFd_ < 0)
    return Fail("no event descriptor", error);
  fd_ = io_->Open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0)
    return Fail(errno == EBUSY ? "camera busy" : "cannot open", error);

  v4l2_capability caps{};
  if (io_->Ioctl(fd_, VIDIOC_QUERYCAP, &caps) < 0)
    return Fail("not a V4L2 device", error);
  if (!IsCaptureDevice(caps)) {
    errno = 0;
    return Fail("does not capture video by streaming", error);
  }

  // The formats the camera offers: YUYV is taken before MJPG.
  bool hasYuyv = false, hasMjpg = false;
  for (uint32_t index = 0; index < 64; ++index) {
    v4l2_fmtdesc desc{};
    desc.index = index;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (io_->Ioctl(fd_, VIDIOC_ENUM_FMT, &desc) < 0)
      break;
    hasYuyv = hasYuyv || desc.pixelformat == V4L2_PIX_FMT_YUYV;
    hasMjpg = hasMjpg || desc.pixelformat == V4L2_PIX_FMT_MJPEG;
  }
  if (!hasYuyv && !hasMjpg) {
    errno = 0;
    return Fail("offers neither YUYV nor MJPG", error);
  }

  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = width;
  format.fmt.pix.height = height;
  format.fmt.pix.pixelformat = hasYuyv ? V4L2_PIX_FMT_YUYV : V4L2_PIX_FMT_MJPEG;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  if (io_->Ioctl(fd_, VIDIOC_S_FMT, &format) < 0)
    return Fail(errno == EBUSY ? "camera busy" : "format refused", error);
  pixelFormat_ = format.fmt.pix.pixelformat;
  width_ = format.fmt.pix.width;
  height_ = format.fmt.pix.height;
  bytesPerLine_ = format.fmt.pix.bytesperline;
  errno = 0;
  if ((pixelFormat_ != V4L2_PIX_FMT_YUYV && pixelFormat_ != V4L2_PIX_FMT_MJPEG) || width_ < 16 ||
      height_ < 16 || width_ > kMaxSide || height_ > kMaxSide || width_ % 2 != 0 ||
      height_ % 2 != 0)
    return Fail("the camera chose an unusable format " + FourCC(pixelFormat_) + " " +
                    std::to_string(width_) + "x" + std::to_string(height_),
                error);
  if (pixelFormat_ == V4L2_PIX_FMT_YUYV && bytesPerLine_ < width_ * 2)
    bytesPerLine_ = width_ * 2;

  if (fps != 0) {
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = 1;
    parm.parm.capture.timeperframe.denominator = fps;
    io_->Ioctl(fd_, VIDIOC_S_PARM, &parm);  // a camera with a fixed rate keeps it
  }

  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (io_->Ioctl(fd_, VIDIOC_REQBUFS, &request) < 0)
    return Fail(errno == EBUSY ? "camera busy" : "no streaming buffers", error);
  if (request.count < 2) {
    errno = 0;
    return Fail("too few streaming buffers", error);
  }
  for (uint32_t index = 0; index < request.count && index < 32; ++index) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    if (io_->Ioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0)
      return Fail("cannot query a buffer", error);
    void * start = io_->Mmap(buffer.length, fd_, static_cast<off_t>(buffer.m.offset));
    if (start == MAP_FAILED)
      return Fail("cannot map a buffer", error);
    buffers_.push_back({start, buffer.length});
    if (io_->Ioctl(fd_, VIDIOC_QBUF, &buffer) < 0)
      return Fail("cannot queue a buffer", error);
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (io_->Ioctl(fd_, VIDIOC_STREAMON, &type) < 0)
    return Fail(errno == EBUSY ? "camera busy" : "cannot start streaming", error);
  streaming_ = true;

  if (pixelFormat_ == V4L2_PIX_FMT_MJPEG) {
    decoder_ = std::make_unique<Decoder>();
    const AVCodec * codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    decoder_->context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    decoder_->frame = av_frame_alloc();
    decoder_->packet = av_packet_alloc();
    errno = 0;
    if (decoder_->context == nullptr || decoder_->frame == nullptr ||
        decoder_->packet == nullptr || avcodec_open2(decoder_->context, codec, nullptr) < 0)
      return Fail("no MJPG decoder", error);
  }
  return true;
}

std::string V4l2Source::Description() const
{
  return FourCC(pixelFormat_) + " " + std::to_string(width_) + "x" + std::to_string(height_);
}

void V4l2Source::Interrupt()
{
  const uint64_t one = 1;
  if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0) {
    // The counter is already set: the wake-up is pending.
  }
}

ReadResult V4l2Source::ReadFrame(CapturedFrame & frame, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = io_->Poll(fds, 2, static_cast<int>(std::max<long long>(left.count(), 0)));
    if ((fds[1].revents & POLLIN) != 0)
      return ReadResult::Interrupted;
    if (ready < 0 && errno != EINTR)
      return ReadResult::Failed;
    if (ready <= 0 || (fds[0].revents & POLLIN) == 0) {
      if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        return ReadResult::Failed;
      if (std::chrono::steady_clock::now() >= deadline)
        return ReadResult::Timeout;
      continue;
    }

    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (io_->Ioctl(fd_, VIDIOC_DQBUF, &buffer) < 0) {
      if (errno == EAGAIN)
        continue;
      return ReadResult::Failed;
    }
    bool converted = false;
    if (buffer.index < buffers_.size() && (buffer.flags & V4L2_BUF_FLAG_ERROR) == 0) {
      const Buffer & mapped = buffers_[buffer.index];
      const size_t used = std::min<size_t>(buffer.bytesused, mapped.length);
      converted = Convert(static_cast<const uint8_t *>(mapped.start), used, frame);
    }
    if (io_->Ioctl(fd_, VIDIOC_QBUF, &buffer) < 0)
      return ReadResult::Failed;
    if (converted)
      return ReadResult::Frame;
    // A damaged picture is passed over.
    if (std::chrono::steady_clock::now() >= deadline)
      return ReadResult::Timeout;
  }
}

bool V4l2Source::Scale(int srcFormat, const uint8_t * const planes[4], const int strides[4],
                       unsigned width, unsigned height, CapturedFrame & frame)
{
  scaler_ = sws_getCachedContext(scaler_, static_cast<int>(width), static_cast<int>(height),
                                 static_cast<AVPixelFormat>(srcFormat), static_cast<int>(width),
                                 static_cast<int>(height), AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                 nullptr, nullptr, nullptr);
  if (scaler_ == nullptr)
    return false;
  frame.width = width;
  frame.height = height;
  frame.yuv420p.resize(static_cast<size_t>(width) * height * 3 / 2);
  uint8_t * out[4] = {frame.yuv420p.data(), frame.yuv420p.data() + width * height,
                      frame.yuv420p.data() + width * height + (width / 2) * (height / 2),
                      nullptr};
  const int outStrides[4] = {static_cast<int>(width), static_cast<int>(width / 2),
                             static_cast<int>(width / 2), 0};
  sws_scale(scaler_, planes, strides, 0, static_cast<int>(height), out, outStrides);
  return true;
}

bool V4l2Source::Convert(const uint8_t * data, size_t bytes, CapturedFrame & frame)
{
  if (pixelFormat_ == V4L2_PIX_FMT_YUYV) {
    // Frames shorter than a whole picture are dropped.
    if (bytes < static_cast<size_t>(bytesPerLine_) * height_)
      return false;
    const uint8_t * planes[4] = {data, nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(bytesPerLine_), 0, 0, 0};
    return Scale(AV_PIX_FMT_YUYV422, planes, strides, width_, height_, frame);
  }

  // MJPG: one JPEG picture per buffer, padded as the decoder wants.
  if (bytes == 0)
    return false;
  jpeg_.assign(data, data + bytes);
  jpeg_.resize(bytes + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  AVPacket * packet = decoder_->packet;
  packet->data = jpeg_.data();
  packet->size = static_cast<int>(bytes);
  const int sent = avcodec_send_packet(decoder_->context, packet);
  av_packet_unref(packet);
  if (sent < 0)
    return false;
  AVFrame * picture = decoder_->frame;
  if (avcodec_receive_frame(decoder_->context, picture) < 0)
    return false;
  const bool ok = picture->width >= 16 && picture->height >= 16 &&
                  picture->width <= static_cast<int>(kMaxSide) &&
                  picture->height <= static_cast<int>(kMaxSide) &&
                  Scale(picture->format, picture->data, picture->linesize,
                        static_cast<unsigned>(picture->width) & ~1u,
                        static_cast<unsigned>(picture->height) & ~1u, frame);
  av_frame_unref(picture);
  return ok;
}

}  // namespace videocapture
