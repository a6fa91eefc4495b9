// Played V4L2 cameras for the preview's tests: several "/dev/videoN" answered in memory, each
// with the numbered test picture in YUYV at the size asked for (or a fixed one), one open at a
// time (a second open is busy, as a camera in use by another program), and faults to play:
// refusing to stream, pictures flagged as damaged, pictures shorter than their size.
#pragma once

#include <videocapture/v4l2_io.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace video_test {

struct PlayedCamera {
    std::string path = "/dev/video0";
    bool refusesStreaming = false;   // opens, but VIDIOC_STREAMON fails with EBUSY
    bool damagedPictures = false;    // every picture carries V4L2_BUF_FLAG_ERROR
    bool shortPictures = false;      // every picture is half its size
    unsigned fixedWidth = 0, fixedHeight = 0;  // 0: the size asked for
    unsigned framesPerSecond = 25;
    bool drawEachPicture = true;     // false: one picture, copied (cheap, for the benchmark)
};

class PlayedCameras : public videocapture::V4l2Io {
public:
    explicit PlayedCameras(std::vector<PlayedCamera> cameras);
    ~PlayedCameras() override;

    int Open(const std::string& path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    void* Mmap(size_t length, int fd, off_t offset) override;
    int Munmap(void* address, size_t length) override;
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override;
    std::vector<std::string> DevicePaths() override;

    // Pictures handed out by a camera; whether it is open now.
    unsigned Delivered(size_t camera) const;
    bool IsOpen(size_t camera) const;
    bool AnyOpen() const;

private:
    struct State {
        bool open = false;
        bool streaming = false;
        unsigned width = 0, height = 0;
        std::vector<std::vector<uint8_t>> buffers;
        std::vector<unsigned> queued;
        std::vector<uint8_t> still;  // the one picture when not drawn each time
        std::vector<bool> filled;    // buffers that hold it
        std::chrono::steady_clock::time_point next;
        unsigned delivered = 0;
    };
    static constexpr int kFirstFd = 2000;
    int Index(int fd) const;
    void Fill(size_t camera, unsigned buffer);
    bool Due(size_t camera) const;

    const std::vector<PlayedCamera> cameras_;
    mutable std::mutex mutex_;
    std::vector<State> states_;
};

}  // namespace video_test
