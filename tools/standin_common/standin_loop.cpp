// What the stand-in servers' loops share: a thread that runs until it is told to stop.
#include "standin_loop.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace standin {

bool ServerLoop::Open()
{
  if (stopFd_ < 0)
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  return stopFd_ >= 0;
}

void ServerLoop::Start(std::function<void()> loop)
{
  thread_ = std::thread(std::move(loop));
}

void ServerLoop::Stop()
{
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (stopFd_ >= 0)
    ::close(stopFd_);
  stopFd_ = -1;
}

}  // namespace standin
