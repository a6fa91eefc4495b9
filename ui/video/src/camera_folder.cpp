// The cameras of a folder, looked up as its "videoN" devices through V4L2.
#include "video/camera_folder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace video {

namespace {

// Passes every system call straight to SystemV4l2Io; only the device list is its own, read from
// the given folder, so tests can point it at a folder of their own.
class FolderCameras final : public videocapture::V4l2Io {
 public:
  explicit FolderCameras(std::string folder) : folder_(std::move(folder)), system_(videocapture::SystemV4l2Io()) {}

  int Open(const std::string& path, int flags) override { return system_->Open(path, flags); }
  int Close(int fd) override { return system_->Close(fd); }
  int Ioctl(int fd, unsigned long request, void* arg) override { return system_->Ioctl(fd, request, arg); }
  void* Mmap(size_t length, int fd, off_t offset) override { return system_->Mmap(length, fd, offset); }
  int Munmap(void* address, size_t length) override { return system_->Munmap(address, length); }
  int Poll(pollfd* fds, nfds_t count, int timeoutMs) override { return system_->Poll(fds, count, timeoutMs); }

  // "videoN" entries in number order.
  std::vector<std::string> DevicePaths() override
  {
    std::vector<std::pair<unsigned long, std::string>> found;
    std::error_code ignored;
    // With the error_code overload, a missing or unreadable folder yields no entries instead of
    // throwing, and the list comes back empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored)) {
      const std::string name = entry.path().filename().string();
      // Accepts "video" followed by one to four digits (6 to 9 characters): "video0" and "video12"
      // pass, "video" and "video-ctl" do not, and four digits keep stoul far from overflow.
      if (name.size() <= 5 || name.size() > 9 || name.compare(0, 5, "video") != 0 ||
          !std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      found.emplace_back(std::stoul(name.substr(5)), entry.path().string());
    }
    // Sorting the (number, path) pairs puts video2 before video10, which name order would not;
    // equal numbers such as "video01" and "video1" then sort by path.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [number, path] : found)
      paths.push_back(std::move(path));
    return paths;
  }

 private:
  const std::string folder_;
  const std::shared_ptr<videocapture::V4l2Io> system_;
};

}  // namespace

std::string CameraFolder()
{
  const char* folder = std::getenv("ORVANE_VIDEO_DEVICE_FOLDER");
  // An empty value counts as unset and falls back to "/dev".
  return folder != nullptr && *folder != '\0' ? folder : "/dev";
}

std::shared_ptr<videocapture::V4l2Io> CamerasInFolder(const std::string& folder)
{
  return std::make_shared<FolderCameras>(folder);
}

}  // namespace video
