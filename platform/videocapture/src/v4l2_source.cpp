// A V4L2 camera: mmap streaming of pictures in any format V4l2FrameConverter takes.
#include "v4l2_source.h"

#include <videocapture/v4l2_io.h>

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

// The driver may grant a different count. Open refuses fewer than 2 and maps at most 32.
constexpr unsigned kBufferCount = 4;

// ---------------------------------------------------------------------------------------------

class SystemIo : public V4l2Io {
 public:
  int Open(const std::string &path, int flags) override { return ::open(path.c_str(), flags); }
  int Close(int fd) override { return ::close(fd); }
  int Ioctl(int fd, unsigned long request, void *arg) override
  {
    // Retries while a signal interrupts the call, so this method never returns EINTR.
    int result;
    do
      result = ::ioctl(fd, request, arg);
    while (result < 0 && errno == EINTR);
    return result;
  }
  void *Mmap(size_t length, int fd, off_t offset) override
  {
    return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  }
  int Munmap(void *address, size_t length) override { return ::munmap(address, length); }
  int Poll(pollfd *fds, nfds_t count, int timeoutMs) override { return ::poll(fds, count, timeoutMs); }
  // Collects the /dev entries named "video" followed only by digits. They are sorted by length
  // first, so /dev/video2 comes before /dev/video10. If /dev cannot be read the result is empty,
  // and the error is ignored.
  std::vector<std::string> DevicePaths() override
  {
    std::vector<std::string> paths;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator("/dev", ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("video", 0) == 0 && name.size() > 5 &&
          std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end(), [](const std::string &a, const std::string &b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return paths;
  }
};

// When the camera took the picture: its time stamp where the driver keeps the monotonic clock
// (the steady clock's) and the stamp is plausible, else now.
std::chrono::steady_clock::time_point CaptureTime(const v4l2_buffer &buffer)
{
  // A stamp from any clock other than the monotonic one gives now. A monotonic stamp that is ahead
  // of now or more than 1 s old also gives now, while one 20 ms old is kept.
  const auto now = std::chrono::steady_clock::now();
  if ((buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) != V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC)
    return now;
  const std::chrono::steady_clock::time_point stamp(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::seconds(buffer.timestamp.tv_sec) + std::chrono::microseconds(buffer.timestamp.tv_usec)));
  if (stamp > now || now - stamp > std::chrono::seconds(1))
    return now;
  return stamp;
}

bool IsCaptureDevice(const v4l2_capability &caps)
{
  // When the driver fills device_caps, it describes this node alone, whereas capabilities covers
  // the whole device.
  const uint32_t c = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
  return (c & V4L2_CAP_VIDEO_CAPTURE) != 0 && (c & V4L2_CAP_STREAMING) != 0;
}

}  // namespace

// All callers share one SystemIo.
std::shared_ptr<V4l2Io> SystemV4l2Io()
{
  static const std::shared_ptr<V4l2Io> io = std::make_shared<SystemIo>();
  return io;
}

// Each path is opened without blocking only to ask its capabilities, then closed. Paths that fail
// to open or are not streaming capture nodes are skipped, and the order is DevicePaths' order.
std::vector<std::string> ListCaptureDevices(std::shared_ptr<V4l2Io> io)
{
  if (!io)
    io = SystemV4l2Io();
  std::vector<std::string> devices;
  for (const std::string &path : io->DevicePaths()) {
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

V4l2Source::V4l2Source(std::shared_ptr<V4l2Io> io) : io_(std::move(io))
{
  // The eventfd lets Interrupt wake a ReadFrame that is waiting in poll. If creating it fails,
  // only Open reports that.
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// Undoes Open in reverse from whatever step it reached. Streaming stops before unmapping, and
// buffers_ holds only the buffers that were actually mapped.
V4l2Source::~V4l2Source()
{
  if (fd_ >= 0) {
    if (streaming_) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      io_->Ioctl(fd_, VIDIOC_STREAMOFF, &type);
    }
    for (const Buffer &buffer : buffers_)
      io_->Munmap(buffer.start, buffer.length);
    io_->Close(fd_);
  }
  if (wakeFd_ >= 0)
    ::close(wakeFd_);
}

// errno is read here, so callers set it to 0 before failures that are not system call errors; this
// keeps a stale error out of the message.
bool V4l2Source::Fail(const std::string &what, std::string &error)
{
  error = path_ + ": " + what + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
  return false;
}

bool V4l2Source::Open(const std::string &path, unsigned width, unsigned height, unsigned fps, std::string &error)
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

  // The formats the camera offers; the cheapest to convert is asked for.
  std::vector<uint32_t> offered;
  // Enumeration stops at the first refused index, which is the driver's end of list, or at 64
  // entries.
  for (uint32_t index = 0; index < 64; ++index) {
    v4l2_fmtdesc desc{};
    desc.index = index;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (io_->Ioctl(fd_, VIDIOC_ENUM_FMT, &desc) < 0)
      break;
    offered.push_back(desc.pixelformat);
  }
  // Picks the first entry of V4l2PreferredFormats that the camera offers, so table order decides:
  // a camera offering MJPG and YUYV is asked for YUYV.
  uint32_t wanted = 0;
  for (uint32_t format : V4l2PreferredFormats())
    if (std::find(offered.begin(), offered.end(), format) != offered.end()) {
      wanted = format;
      break;
    }
  if (wanted == 0) {
    errno = 0;
    std::string names;
    for (uint32_t format : offered)
      names += " " + FourCC(format);
    return Fail("offers no format that can be converted (" + (names.empty() ? std::string(" none") : names) + " )",
                error);
  }

  // The driver adjusts the request to what it supports and writes back the format, size and line
  // length. Those returned values are the ones kept and handed to the converter.
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = width;
  format.fmt.pix.height = height;
  format.fmt.pix.pixelformat = wanted;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  if (io_->Ioctl(fd_, VIDIOC_S_FMT, &format) < 0)
    return Fail(errno == EBUSY ? "camera busy" : "format refused", error);
  pixelFormat_ = format.fmt.pix.pixelformat;
  width_ = format.fmt.pix.width;
  height_ = format.fmt.pix.height;
  errno = 0;
  if (!converter_.SetLayout(pixelFormat_, width_, height_, format.fmt.pix.bytesperline))
    return Fail("the camera chose an unusable format " + FourCC(pixelFormat_) + " " + std::to_string(width_) + "x" +
                    std::to_string(height_),
                error);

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
    // Each buffer is mapped at the offset the driver gave. It is recorded before being queued, so
    // the destructor still unmaps it if queuing fails.
    void *start = io_->Mmap(buffer.length, fd_, static_cast<off_t>(buffer.m.offset));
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

  return true;
}

std::string V4l2Source::Description() const
{
  return FourCC(pixelFormat_) + " " + std::to_string(width_) + "x" + std::to_string(height_);
}

void V4l2Source::Interrupt()
{
  const uint64_t one = 1;
  // Writing adds 1 to the eventfd counter. Nothing reads the counter back, so once interrupted,
  // every later ReadFrame returns Interrupted.
  if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0) {
    // The counter is already set: the wake-up is pending.
  }
}

// Loops until a picture converts, the deadline passes, Interrupt is called or the device fails.
// Each pass polls both the camera and the eventfd with the time left.
ReadResult V4l2Source::ReadFrame(CapturedFrame &frame, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // A passed deadline gives a poll timeout of 0, so the loop checks the descriptors once more
    // and then returns Timeout.
    const int ready = io_->Poll(fds, 2, static_cast<int>(std::max<long long>(left.count(), 0)));
    // An interrupt wins over a picture that is ready at the same time.
    if ((fds[1].revents & POLLIN) != 0)
      return ReadResult::Interrupted;
    // A signal only restarts the wait.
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
    // EAGAIN means poll reported readiness but no buffer was finished yet, so the loop polls
    // again.
    if (io_->Ioctl(fd_, VIDIOC_DQBUF, &buffer) < 0) {
      if (errno == EAGAIN)
        continue;
      return ReadResult::Failed;
    }
    bool converted = false;
    // Indexes beyond the mapped buffers and buffers the driver flagged as damaged are not
    // converted, but they are still queued back.
    if (buffer.index < buffers_.size() && (buffer.flags & V4L2_BUF_FLAG_ERROR) == 0) {
      const Buffer &mapped = buffers_[buffer.index];
      // bytesused is clamped to the mapping's length, so Convert never reads past the mapping.
      const size_t used = std::min<size_t>(buffer.bytesused, mapped.length);
      converted = converter_.Convert(static_cast<const uint8_t *>(mapped.start), used, frame);
      if (converted)
        frame.captured = CaptureTime(buffer);
    }
    // Queuing the buffer back even after a failed conversion keeps every buffer available for the
    // camera to fill.
    if (io_->Ioctl(fd_, VIDIOC_QBUF, &buffer) < 0)
      return ReadResult::Failed;
    if (converted)
      return ReadResult::Frame;
    // A damaged picture is passed over.
    if (std::chrono::steady_clock::now() >= deadline)
      return ReadResult::Timeout;
  }
}

bool V4l2Source::SetOutputSize(unsigned width, unsigned height)
{
  return converter_.SetOutputSize(width, height);
}

}  // namespace videocapture
