// The played V4L2 camera.
#include "played_camera.h"

#include <ptlib/colour.h>
#include <ptlib/video.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace engine_test {

namespace {

// 1280 x 720 at two bytes a pixel (1,843,200 bytes), the largest YUYV picture the clamped size
// allows; every buffer has this size and buffer i is mapped at offset i times it.
constexpr unsigned kBufferBytes = 1280 * 720 * 2;

// One JPEG picture of a YUV420P picture, through libavcodec's MJPEG encoder.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t> & yuv, unsigned width, unsigned height)
{
  // Returns empty when an allocation, the encoder or the encoding fails; the frees below accept
  // the null pointers left behind.
  std::vector<uint8_t> jpeg;
  const AVCodec * codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  AVCodecContext * context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame * frame = av_frame_alloc();
  AVPacket * packet = av_packet_alloc();
  if (context != nullptr && frame != nullptr && packet != nullptr) {
    context->width = static_cast<int>(width);
    context->height = static_cast<int>(height);
    context->pix_fmt = AV_PIX_FMT_YUVJ420P;
    context->time_base = {1, 30};
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * 2;
    if (avcodec_open2(context, codec, nullptr) == 0) {
      frame->width = context->width;
      frame->height = context->height;
      frame->format = context->pix_fmt;
      frame->quality = context->global_quality;
      frame->data[0] = const_cast<uint8_t *>(yuv.data());
      // The planes lie back to back in yuv: for 640 x 480, U starts at 307200 and V at 307200 +
      // 76800 = 384000.
      frame->data[1] = frame->data[0] + width * height;
      frame->data[2] = frame->data[1] + (width / 2) * (height / 2);
      frame->linesize[0] = static_cast<int>(width);
      frame->linesize[1] = frame->linesize[2] = static_cast<int>(width / 2);
      // MJPEG codes each picture on its own, so one send is answered by one packet here.
      if (avcodec_send_frame(context, frame) == 0 && avcodec_receive_packet(context, packet) == 0)
        jpeg.assign(packet->data, packet->data + packet->size);
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return jpeg;
}

}  // namespace

PlayedCamera::PlayedCamera(CameraPlay play) : play_(play)
{
}

PlayedCamera::~PlayedCamera() = default;

// Only the path DevicePaths lists opens; every open returns the same descriptor kFd, and the flags
// are ignored.
int PlayedCamera::Open(const std::string & path, int)
{
  if (path != "/dev/video7") {
    errno = ENOENT;
    return -1;
  }
  if (play_.busy) {
    errno = EBUSY;
    return -1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
  return kFd;
}

// Closing stops streaming, so a reopened camera streams only after STREAMON; buffers and queue
// stay until the next REQBUFS.
int PlayedCamera::Close(int fd)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd != kFd) {
    errno = EBADF;
    return -1;
  }
  open_ = false;
  streaming_ = false;
  return 0;
}

int PlayedCamera::Ioctl(int fd, unsigned long request, void * arg)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd != kFd || !open_) {
    errno = EBADF;
    return -1;
  }
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto * caps = static_cast<v4l2_capability *>(arg);
      std::memset(caps, 0, sizeof *caps);
      std::strcpy(reinterpret_cast<char *>(caps->driver), "played");
      caps->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      return 0;
    }
    // Enumerates the offered formats, YUYV first: with both offered, index 0 is YUYV, 1 is MJPEG
    // and 2 fails with EINVAL, which ends a caller's enumeration.
    case VIDIOC_ENUM_FMT: {
      auto * desc = static_cast<v4l2_fmtdesc *>(arg);
      std::vector<uint32_t> formats;
      if (play_.yuyv)
        formats.push_back(V4L2_PIX_FMT_YUYV);
      if (play_.mjpg)
        formats.push_back(V4L2_PIX_FMT_MJPEG);
      if (desc->index >= formats.size()) {
        errno = EINVAL;
        return -1;
      }
      desc->pixelformat = formats[desc->index];
      return 0;
    }
    case VIDIOC_S_FMT: {
      auto * format = static_cast<v4l2_format *>(arg);
      uint32_t wanted = format->fmt.pix.pixelformat;
      // A format not offered, or not one of the two, becomes YUYV when that is offered and MJPEG
      // otherwise.
      if ((wanted == V4L2_PIX_FMT_YUYV && !play_.yuyv) || (wanted == V4L2_PIX_FMT_MJPEG && !play_.mjpg) ||
          (wanted != V4L2_PIX_FMT_YUYV && wanted != V4L2_PIX_FMT_MJPEG))
        wanted = play_.yuyv ? V4L2_PIX_FMT_YUYV : V4L2_PIX_FMT_MJPEG;
      format_ = wanted;
      // Without a fixed size the asked size is clamped to 16..1280 by 16..720 and made even: 1921
      // x 1081 becomes 1280 x 720, 641 x 3 becomes 640 x 16.
      width_ = play_.fixedWidth != 0 ? play_.fixedWidth : std::clamp(format->fmt.pix.width, 16u, 1280u) & ~1u;
      height_ = play_.fixedHeight != 0 ? play_.fixedHeight : std::clamp(format->fmt.pix.height, 16u, 720u) & ~1u;
      format->fmt.pix.pixelformat = format_;
      format->fmt.pix.width = width_;
      format->fmt.pix.height = height_;
      // MJPEG has no line length, so 0; sizeimage is the YUYV size for both formats.
      format->fmt.pix.bytesperline = format_ == V4L2_PIX_FMT_YUYV ? width_ * 2 : 0;
      format->fmt.pix.sizeimage = width_ * height_ * 2;
      return 0;
    }
    case VIDIOC_S_PARM:
      return 0;
    // At most 4 buffers; each request reallocates them all and empties the queue.
    case VIDIOC_REQBUFS: {
      auto * request = static_cast<v4l2_requestbuffers *>(arg);
      request->count = std::min(request->count, 4u);
      buffers_.assign(request->count, std::vector<uint8_t>(kBufferBytes));
      used_.assign(request->count, 0);
      queued_.clear();
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto * buffer = static_cast<v4l2_buffer *>(arg);
      if (buffer->index >= buffers_.size()) {
        errno = EINVAL;
        return -1;
      }
      buffer->length = kBufferBytes;
      // Mmap divides this offset back into the index: buffer 2 sits at 3,686,400.
      buffer->m.offset = buffer->index * kBufferBytes;
      return 0;
    }
    case VIDIOC_QBUF: {
      auto * buffer = static_cast<v4l2_buffer *>(arg);
      if (buffer->index >= buffers_.size()) {
        errno = EINVAL;
        return -1;
      }
      queued_.push_back(buffer->index);
      return 0;
    }
    case VIDIOC_STREAMON:
      streaming_ = true;
      nextFrame_ = std::chrono::steady_clock::now();
      return 0;
    case VIDIOC_STREAMOFF:
      streaming_ = false;
      return 0;
    case VIDIOC_DQBUF: {
      auto * buffer = static_cast<v4l2_buffer *>(arg);
      // EAGAIN, as a non-blocking device answers, while not streaming, with nothing queued, when
      // stalled or before the next picture is due; buffers otherwise come back in the order
      // queued.
      if (!streaming_ || queued_.empty() || play_.stalled ||
          std::chrono::steady_clock::now() < nextFrame_) {
        errno = EAGAIN;
        return -1;
      }
      const unsigned index = queued_.front();
      queued_.erase(queued_.begin());
      FillBuffer(index);
      // The due time moves on from the previous one, not from now, so late dequeues do not lower
      // the rate: at 30 fps each step is 33,333 microseconds.
      nextFrame_ += std::chrono::microseconds(1000000 / play_.framesPerSecond);
      buffer->index = index;
      buffer->bytesused = used_[index];
      buffer->flags = 0;
      return 0;
    }
    default:
      errno = ENOTTY;
      return -1;
  }
}

// Runs under the lock taken in Ioctl. Each picture is the test picture numbered by the frames
// delivered so far, drawn as YUV420P and turned into YUYV or JPEG; bytesused is the converted
// size, 614400 for 640 x 480 YUYV, or the JPEG's length.
void PlayedCamera::FillBuffer(unsigned index)
{
  std::vector<uint8_t> yuv(width_ * height_ * 3 / 2);
  PTestPicture::Draw(yuv.data(), width_, height_, framesDelivered_++);
  if (format_ == V4L2_PIX_FMT_YUYV) {
    std::unique_ptr<PColourConverter> converter(PColourConverter::Create("YUV420P", "YUYV", width_, height_));
    PINDEX bytes = 0;
    converter->Convert(yuv.data(), static_cast<PINDEX>(yuv.size()), buffers_[index].data(),
                       static_cast<PINDEX>(buffers_[index].size()), &bytes);
    used_[index] = static_cast<uint32_t>(bytes);
  }
  else {
    const std::vector<uint8_t> jpeg = EncodeJpeg(yuv, width_, height_);
    std::copy(jpeg.begin(), jpeg.end(), buffers_[index].begin());
    used_[index] = static_cast<uint32_t>(jpeg.size());
  }
}

// No real mapping: the buffer's own memory is returned, valid until REQBUFS reallocates, which is
// why Munmap has nothing to release.
void * PlayedCamera::Mmap(size_t length, int fd, off_t offset)
{
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t index = static_cast<size_t>(offset) / kBufferBytes;
  if (fd != kFd || index >= buffers_.size() || length > kBufferBytes) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  return buffers_[index].data();
}

int PlayedCamera::Munmap(void *, size_t)
{
  return 0;
}

int PlayedCamera::Poll(pollfd * fds, nfds_t count, int timeoutMs)
{
  // The camera's descriptor is ready when a picture is due; the others (the capture source's
  // wake-up) are polled for real meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Waits in slices of at most 5 ms so a picture falling due is seen within about 5 ms while the
  // other descriptors are really polled; when the camera is ready the real poll does not wait.
  for (;;) {
    bool cameraReady = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cameraReady = streaming_ && !play_.stalled && !queued_.empty() &&
                    std::chrono::steady_clock::now() >= nextFrame_;
    }
    std::vector<pollfd> others;
    for (nfds_t i = 0; i < count; ++i) {
      fds[i].revents = 0;
      if (fds[i].fd != kFd)
        others.push_back(fds[i]);
    }
    const auto now = std::chrono::steady_clock::now();
    const int wait = cameraReady ? 0 : static_cast<int>(std::clamp<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count(), 0, 5));
    // With the camera as the only descriptor, others is empty and poll merely sleeps for wait.
    const int ready = ::poll(others.data(), others.size(), wait);
    int total = 0;
    size_t o = 0;
    // Results go back into the caller's array in its order; the count, like poll's, is of
    // descriptors with events.
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].fd == kFd) {
        if (cameraReady) {
          fds[i].revents = POLLIN;
          ++total;
        }
      }
      else {
        fds[i].revents = others[o++].revents;
        total += fds[i].revents != 0 ? 1 : 0;
      }
    }
    if (ready < 0)
      return -1;
    if (total > 0 || std::chrono::steady_clock::now() >= deadline)
      return total;
  }
}

}  // namespace engine_test
