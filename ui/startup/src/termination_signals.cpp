// SIGTERM, SIGINT and SIGHUP turned into a Qt signal on the Qt thread.
#include "startup/termination_signals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace startup {
namespace {

// previous_ is indexed by this order.
constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The writing end of the one object's pipe: a signal handler reaches nothing else.
std::atomic<int> signalPipe{-1};

// The handler saves and restores errno and does one non-blocking write. A failed write on a full
// pipe is dropped, because the reader has already been woken.
extern "C" void OnTerminationSignal(int signal)
{
  const int saved = errno;
  const int fd = signalPipe.load();
  if (fd >= 0) {
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t written = ::write(fd, &number, 1);  // full pipe: already woken
  }
  errno = saved;
}

}  // namespace

static_assert(kSignals.size() == TerminationSignals::kSignalCount);

TerminationSignals::TerminationSignals()
{
  // A second object, or a failed pipe2, stays inactive with pipe_ at {-1,-1}. The destructor then
  // returns at once.
  if (signalPipe.load() >= 0 || ::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  // The write end is published before any handler is installed, so an early signal finds it.
  signalPipe.store(pipe_[1]);
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::OnReadable);

  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // If any sigaction fails, active_ ends false. Handlers that did install stay in place until the
  // destructor restores them.
  active_ = true;
  for (size_t i = 0; i < kSignals.size(); ++i)
    if (::sigaction(kSignals[i], &action, &previous_[i]) != 0)
      active_ = false;
}

TerminationSignals::~TerminationSignals()
{
  if (pipe_[1] < 0)
    return;
  // The previous handlers are restored before signalPipe is cleared and the pipe is closed, so
  // this object's handler no longer runs when the ends go.
  for (size_t i = 0; i < kSignals.size(); ++i)
    ::sigaction(kSignals[i], &previous_[i], nullptr);
  signalPipe.store(-1);
  delete notifier_;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void TerminationSignals::OnReadable()
{
  unsigned char numbers[16];
  // The read takes at most 16 bytes per wake and leaves any more for the next notification. A -1
  // result emits nothing.
  const ssize_t count = ::read(pipe_[0], numbers, sizeof numbers);
  for (ssize_t i = 0; i < count; ++i)
    emit received(numbers[i]);
}

}  // namespace startup
