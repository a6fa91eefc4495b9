/*
 * Plays V4L2 cameras in memory behind the V4l2Io interface. A camera's descriptor is kFirstFd plus
 * its index, and each camera's State holds its open and streaming flags, size, buffers, queue of
 * buffers and the time the next picture is due. The ioctl calls follow a driver's capture
 * sequence: S_FMT, REQBUFS, QUERYBUF with Mmap, QBUF, STREAMON, then DQBUF and QBUF in a loop
 * until STREAMOFF and Close. Poll reports a camera readable once DQBUF would succeed, and polls
 * other descriptors for real. Open, Close, Ioctl, Mmap, Poll and the queries lock the one mutex;
 * Index, Due and Fill expect the caller to hold it.
 */
#include "played_cameras.h"

#include <ptlib/colour.h>
#include <ptlib/video.h>

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace video_test {

namespace {

// Each buffer fits the largest size S_FMT allows: 1280×720 YUYV at 2 bytes per pixel is 1,843,200
// bytes. Buffer offsets are multiples of this size.
constexpr size_t kBufferBytes = 1280 * 720 * 2;

}  // namespace

PlayedCameras::PlayedCameras(std::vector<PlayedCamera> cameras)
    : cameras_(std::move(cameras)), states_(cameras_.size())
{
}

PlayedCameras::~PlayedCameras() = default;

// Needs no lock, because cameras_ is const after construction.
std::vector<std::string> PlayedCameras::DevicePaths()
{
    std::vector<std::string> paths;
    for (const PlayedCamera& camera : cameras_) paths.push_back(camera.path);
    return paths;
}

// Maps descriptor 2000 to camera 0. Any descriptor out of range, or belonging to a closed camera,
// gives -1, so stale descriptors fail with EBADF.
int PlayedCameras::Index(int fd) const
{
    const int index = fd - kFirstFd;
    return index >= 0 && index < static_cast<int>(cameras_.size()) && states_[index].open ? index : -1;
}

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

// Ignores the flags and opens only the first camera with a matching path. Opening starts from a
// fresh State, so the delivered count restarts at 0. A second open of the same camera fails with
// EBUSY.
int PlayedCameras::Open(const std::string& path, int)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < cameras_.size(); ++i) {
        if (cameras_[i].path != path) continue;
        if (states_[i].open) {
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
    // Keeps the delivered count so tests can read it after Close. The rest of the state, including
    // the buffers, is reset.
    const unsigned delivered = states_[index].delivered;
    states_[index] = State{};
    states_[index].delivered = delivered;
    return 0;
}

int PlayedCameras::Ioctl(int fd, unsigned long request, void* arg)
{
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
        // Offers exactly one format, YUYV at index 0. Any higher index gives EINVAL, which ends
        // the enumeration.
        if (desc->index != 0) {
            errno = EINVAL;
            return -1;
        }
        desc->pixelformat = V4L2_PIX_FMT_YUYV;
        return 0;
    }
    case VIDIOC_S_FMT: {
        auto* format = static_cast<v4l2_format*>(arg);
        // A fixed size wins. Otherwise the request is clamped to 16–1280 by 16–720 and rounded
        // down to even. For example, a width of 353 becomes 352, 2000 becomes 1280, and 8 becomes
        // 16.
        state.width = play.fixedWidth != 0 ? play.fixedWidth : std::clamp(format->fmt.pix.width, 16u, 1280u) & ~1u;
        state.height = play.fixedHeight != 0 ? play.fixedHeight : std::clamp(format->fmt.pix.height, 16u, 720u) & ~1u;
        // Always answers YUYV, whatever pixel format was asked for.
        format->fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        format->fmt.pix.width = state.width;
        format->fmt.pix.height = state.height;
        format->fmt.pix.bytesperline = state.width * 2;
        format->fmt.pix.sizeimage = state.width * state.height * 2;
        return 0;
    }
    // Accepts the parameters without using them: the pace comes only from framesPerSecond.
    case VIDIOC_S_PARM:
        return 0;
    case VIDIOC_REQBUFS: {
        auto* req = static_cast<v4l2_requestbuffers*>(arg);
        // Grants at most 4 buffers, all newly allocated. Any earlier queue is dropped.
        req->count = std::min(req->count, 4u);
        state.buffers.assign(req->count, std::vector<uint8_t>(kBufferBytes));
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
        // Encodes the buffer index in the offset, which Mmap divides back out.
        buffer->m.offset = buffer->index * kBufferBytes;
        return 0;
    }
    case VIDIOC_QBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(arg);
        if (buffer->index >= state.buffers.size()) {
            errno = EINVAL;
            return -1;
        }
        // Appends the buffer to a first-in, first-out queue, without checking whether it is
        // already queued.
        state.queued.push_back(buffer->index);
        return 0;
    }
    case VIDIOC_STREAMON:
        if (play.refusesStreaming) {
            errno = EBUSY;
            return -1;
        }
        state.streaming = true;
        // Makes the first picture due immediately.
        state.next = std::chrono::steady_clock::now();
        return 0;
    case VIDIOC_STREAMOFF:
        state.streaming = false;
        return 0;
    // Fails with EAGAIN unless the camera is streaming, has a queued buffer and its next picture
    // is due. Buffers come back in the order they were queued.
    case VIDIOC_DQBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(arg);
        if (!Due(static_cast<size_t>(index))) {
            errno = EAGAIN;
            return -1;
        }
        const unsigned b = state.queued.front();
        state.queued.erase(state.queued.begin());
        Fill(static_cast<size_t>(index), b);
        // Advances from the previous due time, not from now. At 25 fps the step is 40,000 µs, so a
        // reader that falls behind receives several pictures back to back until it has caught up.
        state.next += std::chrono::microseconds(1000000 / play.framesPerSecond);
        buffer->index = b;
        const uint32_t whole = state.width * state.height * 2;
        // The short and damaged faults apply to every picture: bytesused is halved, or the error
        // flag is set.
        buffer->bytesused = play.shortPictures ? whole / 2 : whole;
        buffer->flags = play.damagedPictures ? V4L2_BUF_FLAG_ERROR : 0;
        return 0;
    }
    default:
        // Answers ENOTTY to unknown requests, as a driver does.
        errno = ENOTTY;
        return -1;
    }
}

bool PlayedCameras::Due(size_t camera) const
{
    const State& state = states_[camera];
    return state.streaming && !state.queued.empty() && std::chrono::steady_clock::now() >= state.next;
}

// Draws the numbered test picture, using the delivered count as its number, and converts it from
// I420 to YUYV.
void PlayedCameras::Fill(size_t camera, unsigned buffer)
{
    State& state = states_[camera];
    const size_t bytes = static_cast<size_t>(state.width) * state.height * 2;
    // Skips the copy only when one picture is reused, the picture still matches the current size
    // and this buffer already holds it.
    if (!cameras_[camera].drawEachPicture && state.still.size() == bytes &&
        state.filled.size() > buffer && state.filled[buffer]) {
        // The one picture is in this buffer already, as a camera's DMA would have put it.
        ++state.delivered;
        return;
    }
    // Redraws for every picture when drawEachPicture is set, or when the size has changed. The
    // first picture always draws, because still starts empty.
    if (cameras_[camera].drawEachPicture || state.still.size() != bytes) {
        std::vector<uint8_t> yuv(static_cast<size_t>(state.width) * state.height * 3 / 2);
        PTestPicture::Draw(yuv.data(), state.width, state.height, state.delivered);
        std::unique_ptr<PColourConverter> converter(
            PColourConverter::Create("YUV420P", "YUYV", state.width, state.height));
        state.still.assign(bytes, 0);
        converter->Convert(yuv.data(), static_cast<PINDEX>(yuv.size()), state.still.data(),
                           static_cast<PINDEX>(bytes));
    }
    // Copies into the start of the buffer, which is kBufferBytes long and so always at least as
    // large as the picture.
    std::copy(state.still.begin(), state.still.end(), state.buffers[buffer].begin());
    state.filled.resize(state.buffers.size(), false);
    state.filled[buffer] = true;
    ++state.delivered;
}

void* PlayedCameras::Mmap(size_t length, int fd, off_t offset)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int index = Index(fd);
    // The offset selects the buffer: offset 1,843,200 maps to buffer 1. Lengths longer than one
    // buffer are refused.
    const size_t b = static_cast<size_t>(offset) / kBufferBytes;
    if (index < 0 || b >= states_[index].buffers.size() || length > kBufferBytes) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return states_[index].buffers[b].data();
}

int PlayedCameras::Munmap(void*, size_t)
{
    // Has nothing to unmap, because the memory belongs to the camera's State.
    return 0;
}

int PlayedCameras::Poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    // A camera's descriptor is ready when a picture is due; the others (the capture source's
    // wake-up) are polled for real meanwhile.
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
                // A descriptor in the camera range counts as a camera even when that camera is
                // closed. It is then never ready and never passed to the real poll.
                isCamera[i] = index >= 0 && index < static_cast<int>(cameras_.size());
                if (isCamera[i]) {
                    ready[i] = states_[index].open && Due(static_cast<size_t>(index));
                    anyCamera = anyCamera || ready[i];
                }
                else {
                    others.push_back(fds[i]);
                }
            }
        }
        // Until the next picture is due (a camera's descriptor turns ready then), or the deadline.
        auto until = deadline;
        {
            // Waits until the earliest due picture among the streaming cameras, but never past the
            // deadline.
            std::lock_guard<std::mutex> lock(mutex_);
            for (nfds_t i = 0; i < count; ++i)
                if (isCamera[i] && states_[fds[i].fd - kFirstFd].streaming)
                    until = std::min(until, states_[fds[i].fd - kFirstFd].next);
        }
        const auto now = std::chrono::steady_clock::now();
        // Uses a zero wait when a camera is already ready, so the other descriptors are only
        // checked. Otherwise it rounds up to whole milliseconds so it never wakes early; for
        // example, a picture due in 12.3 ms gives 13 ms. The wait is capped at one second.
        const int wait = anyCamera ? 0 : static_cast<int>(std::clamp<long long>(
            std::chrono::ceil<std::chrono::milliseconds>(until - now).count(), 0, 1000));
        // With no other descriptors, this call only sleeps for `wait`. A failing poll returns -1,
        // with errno set by poll.
        if (::poll(others.data(), others.size(), wait) < 0) return -1;
        int total = 0;
        size_t o = 0;
        for (nfds_t i = 0; i < count; ++i) {
            if (isCamera[i]) {
                if (ready[i]) {
                    fds[i].revents = POLLIN;
                    ++total;
                }
            }
            else {
                // Reads back the other descriptors in the same order they were collected.
                fds[i].revents = others[o++].revents;
                total += fds[i].revents != 0 ? 1 : 0;
            }
        }
        // When nothing is ready and the deadline has not passed, it goes round again and
        // recomputes which cameras are ready.
        if (total > 0 || std::chrono::steady_clock::now() >= deadline) return total;
    }
}

}  // namespace video_test
