// Free local ports for the tests, so that they can run side by side.
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrova::testing {

// A port that is free on all interfaces for the given socket type (SOCK_DGRAM or SOCK_STREAM)
// at the moment of the call; 0 when none could be had.
inline uint16_t FreePort(int type)
{
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return 0;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  socklen_t length = sizeof local;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0)
    port = ntohs(local.sin_port);
  ::close(fd);
  return port;
}

// A port P such that P and P + 1 are both free for the socket type; 0 when none was found.
inline uint16_t FreePortPair(int type)
{
  for (int tries = 0; tries < 100; ++tries) {
    const uint16_t port = FreePort(type);
    if (port == 0 || port == 65535)
      continue;
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port + 1));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
    ::close(fd);
    if (free)
      return port;
  }
  return 0;
}

// A TCP port held (listening on every interface, as another program would) until the object
// goes or Release is called; `port` is 0 when none could be had.
class TakenPort {
 public:
  explicit TakenPort(uint16_t wanted = 0)
  {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(wanted);
    socklen_t length = sizeof local;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0 && ::listen(fd, 1) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0)
      port = ntohs(local.sin_port);
    else
      Release();
  }
  TakenPort(const TakenPort &) = delete;
  TakenPort &operator=(const TakenPort &) = delete;
  ~TakenPort() { Release(); }
  void Release()
  {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
  int fd = -1;
  uint16_t port = 0;
};

}  // namespace kestrova::testing
