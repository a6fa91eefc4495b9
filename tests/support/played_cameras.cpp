// Played V4L2 cameras.
#include "played_cameras.h"

#include <ptlib/colour.h>
#include <ptlib/video.h>

#include <linux/videodev2.h>
#include <sys/mman.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace video_test {

namespace {

// Every buffer holds the largest picture: 1280 x 720 at three bytes a pixel, 2,764,800 bytes, the
// same bounds VIDIOC_S_FMT clamps to; QUERYBUF reports it and Mmap divides offsets by it.
constexpr size_t kBufferBytes = 1280 * 720 * 3;

// How the camera lays out its pixels (written here, apart from the capture code, so that a
// mistake there is not repeated here).
struct PlayedFormat {
  uint32_t fourcc;
  AVPixelFormat pixelFormat;
  // Multiplied by the width to give bytesperline: 640 wide YUYV gives 1280.
  unsigned lineBytesPerPixel;  // of the first plane
  // Chooses in DrawInFormat where the chroma goes after the luma.
  unsigned planes;             // 1 packed, 2 luma + interleaved chroma, 3 planar
};

// MJPEG has no entry, so FindPlayed gives null for it and Fill encodes it apart; YUYV has one, but
// Fill sends it down its own path.
const PlayedFormat kPlayedFormats[] = {
    {V4L2_PIX_FMT_YUYV, AV_PIX_FMT_YUYV422, 2, 1},   {V4L2_PIX_FMT_UYVY, AV_PIX_FMT_UYVY422, 2, 1},
    {V4L2_PIX_FMT_YUV420, AV_PIX_FMT_YUV420P, 1, 3}, {V4L2_PIX_FMT_NV12, AV_PIX_FMT_NV12, 1, 2},
    {V4L2_PIX_FMT_RGB24, AV_PIX_FMT_RGB24, 3, 1},    {V4L2_PIX_FMT_BGR24, AV_PIX_FMT_BGR24, 3, 1},
    {V4L2_PIX_FMT_GREY, AV_PIX_FMT_GRAY8, 1, 1},
};

// Null for any fourcc without a row, such as MJPEG or a format a camera offers that no row
// describes.
const PlayedFormat* FindPlayed(uint32_t fourcc)
{
  for (const PlayedFormat& format : kPlayedFormats)
    if (format.fourcc == fourcc)
      return &format;
  return nullptr;
}

// The test picture numbered `number` in the format, width x height, lines of bytesPerLine.
std::vector<uint8_t> DrawInFormat(const PlayedFormat& format, unsigned width, unsigned height, unsigned bytesPerLine,
                                  unsigned number)
{
  // Rounds up to even, 641 to 642, since the YUV420P test picture's chroma planes have half its
  // width and height.
  const unsigned evenWidth = (width + 1) & ~1u, evenHeight = (height + 1) & ~1u;
  std::vector<uint8_t> yuv(static_cast<size_t>(evenWidth) * evenHeight * 3 / 2);
  PTestPicture::Draw(yuv.data(), evenWidth, evenHeight, number);
  // For packed formats bytesPerLine already covers every component; for planar and NV12 the chroma
  // adds half the luma again, the 4:2:0 size.
  const size_t luma = static_cast<size_t>(bytesPerLine) * height;
  std::vector<uint8_t> out(format.planes == 1 ? luma : luma + luma / 2, 0);
  uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  int dstStrides[4] = {static_cast<int>(bytesPerLine), 0, 0, 0};
  if (format.planes == 3) {
    dst[1] = out.data() + luma;
    // U then V, each a quarter of the luma with half the stride: bytesPerLine 640 and height 480
    // put U at 307200 and V at 384000, 76800 bytes each.
    dst[2] = out.data() + luma + luma / 4;
    dstStrides[1] = dstStrides[2] = static_cast<int>(bytesPerLine / 2);
  } else if (format.planes == 2) {
    dst[1] = out.data() + luma;
    // NV12's interleaved chroma has the luma's stride over half the rows.
    dstStrides[1] = static_cast<int>(bytesPerLine);
  }
  // The source planes in YUV420P order: Y, then U at w*h, then V at w*h*5/4.
  const uint8_t* src[4] = {yuv.data(), yuv.data() + evenWidth * evenHeight, yuv.data() + evenWidth * evenHeight * 5 / 4,
                           nullptr};
  const int srcStrides[4] = {static_cast<int>(evenWidth), static_cast<int>(evenWidth / 2),
                             static_cast<int>(evenWidth / 2), 0};
  // SWS_POINT converts with nearest-neighbour sampling from the even-sized picture to the asked
  // size, so an odd size drops its last row or column.
  SwsContext* scaler = sws_getContext(static_cast<int>(evenWidth), static_cast<int>(evenHeight), AV_PIX_FMT_YUV420P,
                                      static_cast<int>(width), static_cast<int>(height), format.pixelFormat, SWS_POINT,
                                      nullptr, nullptr, nullptr);
  // Without a context the output stays zero-filled; sws_freeContext does nothing on null.
  if (scaler != nullptr)
    sws_scale(scaler, src, srcStrides, 0, static_cast<int>(evenHeight), dst, dstStrides);
  sws_freeContext(scaler);
  return out;
}

// One JPEG picture of a YUV420P picture, through libavcodec's MJPEG encoder.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& yuv, unsigned width, unsigned height)
{
  // Stays empty on any failure, and Fill then reports a picture of zero bytes.
  std::vector<uint8_t> jpeg;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (context != nullptr && frame != nullptr && packet != nullptr) {
    context->width = static_cast<int>(width);
    context->height = static_cast<int>(height);
    context->pix_fmt = AV_PIX_FMT_YUVJ420P;
    context->time_base = {1, 30};
    // QSCALE with global_quality of twice FF_QP2LAMBDA asks for a fixed quantiser of 2 on every
    // picture.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * 2;
    if (avcodec_open2(context, codec, nullptr) == 0) {
      frame->width = context->width;
      frame->height = context->height;
      frame->format = context->pix_fmt;
      frame->quality = context->global_quality;
      // The frame borrows the caller's vector without copying; it outlives the encode, which ends
      // before this function returns.
      frame->data[0] = const_cast<uint8_t*>(yuv.data());
      // The plane offsets assume even width and height: 640 x 480 puts U at 307200 and V at
      // 384000.
      frame->data[1] = frame->data[0] + width * height;
      frame->data[2] = frame->data[1] + (width / 2) * (height / 2);
      frame->linesize[0] = static_cast<int>(width);
      frame->linesize[1] = frame->linesize[2] = static_cast<int>(width / 2);
      // Only one packet is taken straight after its frame; if none is ready, the result stays
      // empty.
      if (avcodec_send_frame(context, frame) == 0 && avcodec_receive_packet(context, packet) == 0)
        jpeg.assign(packet->data, packet->data + packet->size);
    }
  }
  // Each free function accepts a null and leaves its pointer null, so this cleanup serves every
  // path above.
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return jpeg;
}

}  // namespace

// states_ and lives_ get one entry per camera, index i matching cameras_[i] and descriptor
// kFirstFd + i.
PlayedCameras::PlayedCameras(std::vector<PlayedCamera> cameras)
    : cameras_(std::move(cameras)), states_(cameras_.size()), lives_(cameras_.size())
{}

PlayedCameras::~PlayedCameras() = default;

// In camera order, so the n-th path opens as descriptor kFirstFd + n.
std::vector<std::string> PlayedCameras::DevicePaths()
{
  std::vector<std::string> paths;
  for (const PlayedCamera& camera : cameras_)
    paths.push_back(camera.path);
  return paths;
}

// Reads states_, so the caller must hold mutex_; a closed camera's descriptor gives -1 just like
// one out of range.
int PlayedCameras::Index(int fd) const
{
  const int index = fd - kFirstFd;
  return index >= 0 && index < static_cast<int>(cameras_.size()) && states_[index].open ? index : -1;
}

// Counts the pictures of the latest open: Close keeps the count for the test to read, Open sets it
// back to zero.
unsigned PlayedCameras::Delivered(size_t camera) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return states_.at(camera).delivered;
}

bool PlayedCameras::IsOpen(size_t camera) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return states_.at(camera).open;
}

bool PlayedCameras::AnyOpen() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(states_.begin(), states_.end(), [](const State& s) { return s.open; });
}

bool PlayedCameras::Paused(size_t camera) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  // True from the moment Due stops at pauseAfter until Resume; paused itself is never cleared.
  return lives_.at(camera).paused && !lives_.at(camera).resumed;
}

void PlayedCameras::Resume(size_t camera)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Due then delivers again, and Poll once more counts this camera when it works out how long to
  // wait.
  lives_.at(camera).resumed = true;
}

bool PlayedCameras::Hanging(size_t camera) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return lives_.at(camera).hanging;
}

void PlayedCameras::EndHang(size_t camera)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lives_.at(camera).hangEnded = true;
  }
  // The flag is set under the lock and the notification sent after it is released, waking the wait
  // in Poll.
  hangEnded_.notify_all();
}

// A camera opens once at a time and a busy one never opens (EBUSY); an unknown path gives ENOENT.
// Open replaces State whole, buffers, format and streaming included, while lives_ persists, so
// pauses and hangs count across every open.
int PlayedCameras::Open(const std::string& path, int)
{
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < cameras_.size(); ++i) {
    if (cameras_[i].path != path)
      continue;
    if (states_[i].open || cameras_[i].busy) {
      errno = EBUSY;
      return -1;
    }
    states_[i] = State{};
    states_[i].open = true;
    states_[i].delivered = 0;
    return kFirstFd + static_cast<int>(i);
  }
  errno = ENOENT;
  return -1;
}

int PlayedCameras::Close(int fd)
{
  std::lock_guard<std::mutex> lock(mutex_);
  const int index = Index(fd);
  if (index < 0) {
    errno = EBADF;
    return -1;
  }
  // Saved because State{} would zero it.
  const unsigned delivered = states_[index].delivered;
  states_[index] = State{};
  states_[index].delivered = delivered;
  return 0;
}

int PlayedCameras::Ioctl(int fd, unsigned long request, void* arg)
{
  // Due and Fill run below with this lock held, as they expect.
  std::lock_guard<std::mutex> lock(mutex_);
  const int index = Index(fd);
  if (index < 0) {
    errno = EBADF;
    return -1;
  }
  const PlayedCamera& play = cameras_[index];
  State& state = states_[index];
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* caps = static_cast<v4l2_capability*>(arg);
      std::memset(caps, 0, sizeof *caps);
      std::strcpy(reinterpret_cast<char*>(caps->driver), "played");
      caps->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* desc = static_cast<v4l2_fmtdesc*>(arg);
      // An index past the offered list gives EINVAL, which is how a V4L2 caller ends its
      // enumeration.
      const std::vector<uint32_t> formats = Offered(static_cast<size_t>(index));
      if (desc->index >= formats.size()) {
        errno = EINVAL;
        return -1;
      }
      desc->pixelformat = formats[desc->index];
      return 0;
    }
    case VIDIOC_S_FMT: {
      auto* format = static_cast<v4l2_format*>(arg);
      const std::vector<uint32_t> offered = Offered(static_cast<size_t>(index));
      uint32_t wanted = format->fmt.pix.pixelformat;
      if (std::find(offered.begin(), offered.end(), wanted) == offered.end())
        wanted = offered.front();
      state.format = wanted;
      // A fixed size wins over the request; otherwise 1919 x 1081 becomes 1280 x 720, and 641
      // becomes 640 by clearing the low bit.
      state.width = play.fixedWidth != 0 ? play.fixedWidth : std::clamp(format->fmt.pix.width, 16u, 1280u) & ~1u;
      state.height = play.fixedHeight != 0 ? play.fixedHeight : std::clamp(format->fmt.pix.height, 16u, 720u) & ~1u;
      const PlayedFormat* layout = FindPlayed(state.format);
      // Zero for formats without a layout row, such as MJPEG.
      state.bytesPerLine = layout != nullptr ? state.width * layout->lineBytesPerPixel : 0;
      format->fmt.pix.pixelformat = state.format;
      format->fmt.pix.width = state.width;
      format->fmt.pix.height = state.height;
      format->fmt.pix.bytesperline = state.bytesPerLine;
      // Three bytes a pixel, the same bound as kBufferBytes.
      format->fmt.pix.sizeimage = state.width * state.height * 3;
      return 0;
    }
    case VIDIOC_S_PARM:
      // Accepted unchanged: the pace comes from framesPerSecond alone.
      return 0;
    case VIDIOC_REQBUFS: {
      auto* req = static_cast<v4l2_requestbuffers*>(arg);
      // At most four buffers, each newly zeroed; queued entries from before are dropped.
      req->count = std::min(req->count, 4u);
      state.buffers.assign(req->count, std::vector<uint8_t>(kBufferBytes));
      state.used.assign(req->count, 0);
      state.queued.clear();
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(arg);
      if (buffer->index >= state.buffers.size()) {
        errno = EINVAL;
        return -1;
      }
      buffer->length = kBufferBytes;
      // Mmap divides this back: buffer 2 sits at 5,529,600.
      buffer->m.offset = buffer->index * kBufferBytes;
      return 0;
    }
    case VIDIOC_QBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(arg);
      if (buffer->index >= state.buffers.size()) {
        errno = EINVAL;
        return -1;
      }
      // Buffers come back in the order they were queued; DQBUF takes the front.
      state.queued.push_back(buffer->index);
      return 0;
    }
    case VIDIOC_STREAMON:
      if (play.refusesStreaming) {
        errno = EBUSY;
        return -1;
      }
      state.streaming = true;
      // The first picture is due at once.
      state.next = std::chrono::steady_clock::now();
      return 0;
    case VIDIOC_STREAMOFF:
      // Queued buffers and the next due time stay as they were.
      state.streaming = false;
      return 0;
    case VIDIOC_DQBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(arg);
      // EAGAIN while nothing is due, as a non-blocking device answers.
      if (!Due(static_cast<size_t>(index))) {
        errno = EAGAIN;
        return -1;
      }
      const unsigned b = state.queued.front();
      state.queued.erase(state.queued.begin());
      Fill(static_cast<size_t>(index), b);
      // Steps from the previous due time, not from now, so a late reader catches up: at 30 fps
      // each step is 33,333 µs.
      state.next += std::chrono::microseconds(1000000 / play.framesPerSecond);
      buffer->index = b;
      const uint32_t whole = state.used[b];
      // shortPictures reports half of what was written; damagedPictures marks the buffer with
      // V4L2_BUF_FLAG_ERROR.
      buffer->bytesused = play.shortPictures ? whole / 2 : whole;
      buffer->flags = play.damagedPictures ? V4L2_BUF_FLAG_ERROR : 0;
      return 0;
    }
    default:
      // ENOTTY is the error for an ioctl the device does not know.
      errno = ENOTTY;
      return -1;
  }
}

// An explicit formats list wins over the yuyv and mjpg flags; with both flags YUYV comes first and
// so is S_FMT's fallback.
std::vector<uint32_t> PlayedCameras::Offered(size_t camera) const
{
  const PlayedCamera& play = cameras_[camera];
  if (!play.formats.empty())
    return play.formats;
  std::vector<uint32_t> formats;
  if (play.yuyv)
    formats.push_back(V4L2_PIX_FMT_YUYV);
  if (play.mjpg)
    formats.push_back(V4L2_PIX_FMT_MJPEG);
  return formats;
}

// Runs with mutex_ held. The pause is checked first and counts lives_ pictures across every open;
// hitting it also sets paused for the test to see.
bool PlayedCameras::Due(size_t camera)
{
  const State& state = states_[camera];
  const PlayedCamera& play = cameras_[camera];
  Life& life = lives_[camera];
  if (play.pauseAfter > 0 && life.delivered >= play.pauseAfter && !life.resumed) {
    life.paused = true;
    return false;
  }
  return !play.stalled && state.streaming && !state.queued.empty() && std::chrono::steady_clock::now() >= state.next;
}

// Rows of the layout table other than YUYV draw a new picture each time, MJPEG is drawn and
// encoded each time, and everything else is filled as YUYV from a still kept in State;
// state.delivered is passed as the picture's number.
void PlayedCameras::Fill(size_t camera, unsigned buffer)
{
  State& state = states_[camera];
  ++lives_[camera].delivered;
  if (const PlayedFormat* layout = FindPlayed(state.format); layout != nullptr && state.format != V4L2_PIX_FMT_YUYV) {
    const std::vector<uint8_t> picture =
        DrawInFormat(*layout, state.width, state.height, state.bytesPerLine, state.delivered);
    std::copy(picture.begin(), picture.end(), state.buffers[buffer].begin());
    state.used[buffer] = static_cast<uint32_t>(picture.size());
    ++state.delivered;
    return;
  }
  if (state.format == V4L2_PIX_FMT_MJPEG) {
    std::vector<uint8_t> yuv(static_cast<size_t>(state.width) * state.height * 3 / 2);
    PTestPicture::Draw(yuv.data(), state.width, state.height, state.delivered);
    const std::vector<uint8_t> jpeg = EncodeJpeg(yuv, state.width, state.height);
    std::copy(jpeg.begin(), jpeg.end(), state.buffers[buffer].begin());
    state.used[buffer] = static_cast<uint32_t>(jpeg.size());
    ++state.delivered;
    return;
  }
  const size_t bytes = static_cast<size_t>(state.width) * state.height * 2;
  state.used[buffer] = static_cast<uint32_t>(bytes);
  // The buffer already holds the still at the current size from an earlier fill, so nothing is
  // copied.
  if (!cameras_[camera].drawEachPicture && state.still.size() == bytes && state.filled.size() > buffer &&
      state.filled[buffer]) {
    // The one picture is in this buffer already, as a camera's DMA would have put it.
    ++state.delivered;
    return;
  }
  // Redrawn on every picture with drawEachPicture, or when the size changed: after S_FMT to 320 x
  // 240, 153600 bytes no longer match a 640 x 480 still of 614400.
  if (cameras_[camera].drawEachPicture || state.still.size() != bytes) {
    std::vector<uint8_t> yuv(static_cast<size_t>(state.width) * state.height * 3 / 2);
    PTestPicture::Draw(yuv.data(), state.width, state.height, state.delivered);
    std::unique_ptr<PColourConverter> converter(PColourConverter::Create("YUV420P", "YUYV", state.width, state.height));
    state.still.assign(bytes, 0);
    converter->Convert(yuv.data(), static_cast<PINDEX>(yuv.size()), state.still.data(), static_cast<PINDEX>(bytes));
  }
  std::copy(state.still.begin(), state.still.end(), state.buffers[buffer].begin());
  // filled grows to the buffer count, so each buffer gets its flag when first filled.
  state.filled.resize(state.buffers.size(), false);
  state.filled[buffer] = true;
  ++state.delivered;
}

// The buffer's own memory is handed out, so what Fill writes is what the mapping shows; the
// pointer lasts until REQBUFS or Open replaces the buffers.
void* PlayedCameras::Mmap(size_t length, int fd, off_t offset)
{
  std::lock_guard<std::mutex> lock(mutex_);
  const int index = Index(fd);
  // Undoes QUERYBUF's index * kBufferBytes.
  const size_t b = static_cast<size_t>(offset) / kBufferBytes;
  if (index < 0 || b >= states_[index].buffers.size() || length > kBufferBytes) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  return states_[index].buffers[b].data();
}

int PlayedCameras::Munmap(void*, size_t)
{
  // Nothing to release: the memory belongs to State.
  return 0;
}

int PlayedCameras::Poll(pollfd* fds, nfds_t count, int timeoutMs)
{
  // A camera's descriptor is ready when a picture is due; the others (the capture source's
  // wake-up) are polled for real meanwhile.
  // A hanging driver: the first wait of a streaming camera that plays one ignores everything
  // until the test ends the hang.
  {
    // hung stays set, so each camera hangs once over its life; the wait releases mutex_, so other
    // calls and EndHang go on meanwhile.
    std::unique_lock<std::mutex> lock(mutex_);
    for (nfds_t i = 0; i < count; ++i) {
      const int index = fds[i].fd - kFirstFd;
      if (index >= 0 && index < static_cast<int>(cameras_.size()) && states_[index].streaming &&
          cameras_[index].hangs && !lives_[index].hung) {
        Life& life = lives_[index];
        life.hung = life.hanging = true;
        hangEnded_.wait(lock, [&] { return life.hangEnded; });
        life.hanging = false;
      }
    }
  }
  // Each pass below starts afresh and loops until something is ready or this deadline passes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::vector<pollfd> others;
    std::vector<bool> ready(count, false), isCamera(count, false);
    bool anyCamera = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = 0;
        const int index = fds[i].fd - kFirstFd;
        isCamera[i] = index >= 0 && index < static_cast<int>(cameras_.size());
        if (isCamera[i]) {
          ready[i] = states_[index].open && Due(static_cast<size_t>(index));
          anyCamera = anyCamera || ready[i];
        } else {
          // Descriptors that are not cameras are collected for a real poll.
          others.push_back(fds[i]);
        }
      }
    }
    // Until the next picture is due (a camera's descriptor turns ready then), or the deadline.
    auto until = deadline;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (nfds_t i = 0; i < count; ++i)
        if (isCamera[i] && states_[fds[i].fd - kFirstFd].streaming && !cameras_[fds[i].fd - kFirstFd].stalled) {
          const int index = fds[i].fd - kFirstFd;
          // Only streaming cameras that are neither stalled nor paused shorten the wait to their
          // next due time.
          if (!lives_[index].paused || lives_[index].resumed)
            until = std::min(until, states_[index].next);
        }
    }
    const auto now = std::chrono::steady_clock::now();
    // No wait when a camera is ready; otherwise milliseconds up to the next due time, rounded up
    // and capped at one second: 12.3 ms gives 13, and a deadline 5 s off with no camera gives
    // 1000, after which the loop looks again.
    const int wait = anyCamera ? 0
                               : static_cast<int>(std::clamp<long long>(
                                     std::chrono::ceil<std::chrono::milliseconds>(until - now).count(), 0, 1000));
    // With no other descriptors this poll is only a timed sleep.
    if (::poll(others.data(), others.size(), wait) < 0)
      return -1;
    int total = 0;
    size_t o = 0;
    // o walks others in the order they were collected, which is the order of fds.
    for (nfds_t i = 0; i < count; ++i) {
      if (isCamera[i]) {
        if (ready[i]) {
          fds[i].revents = POLLIN;
          ++total;
        }
      } else {
        fds[i].revents = others[o++].revents;
        total += fds[i].revents != 0 ? 1 : 0;
      }
    }
    // Otherwise nothing is ready yet and the due times are checked again.
    if (total > 0 || std::chrono::steady_clock::now() >= deadline)
      return total;
  }
}

}  // namespace video_test
