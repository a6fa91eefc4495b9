#include "standin_loop.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace standin {

bool ServerLoop::Open()
{
  if (stopFd < 0)
    stopFd = ::eventfd(0, EFD_CLOEXEC);
  return stopFd >= 0;
}

void ServerLoop::Start(std::function<void()> loop)
{
  thread = std::thread(std::move(loop));
}

void ServerLoop::Stop()
{
  if (thread.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopFd, &one, sizeof one);
    thread.join();
  }
  if (stopFd >= 0)
    ::close(stopFd);
  stopFd = -1;
}

}  // namespace standin
