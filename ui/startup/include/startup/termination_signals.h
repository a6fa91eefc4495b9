// SIGTERM, SIGINT and SIGHUP (a closed session) turned into the Qt signal `received` on the Qt
// thread.
//
// The handler only writes the signal's number into a pipe (a self-pipe: async-signal-safe, no
// Qt call); a QSocketNotifier on the pipe's reading end emits `received` from the event loop of
// the thread that made the object. One object at a time; it restores the previous handlers when
// destroyed.
#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace startup {

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  // SIGTERM, SIGINT and SIGHUP.
  static constexpr int kSignalCount = 3;

  TerminationSignals();
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // False when the pipe or a handler could not be set up (the signals then keep their
  // previous handling).
  bool IsActive() const { return active_; }

 signals:
  // One of the signals arrived (its number).
  void received(int signal);

 private:
  void OnReadable();

  int pipe_[2] = {-1, -1};
  struct sigaction previous_[kSignalCount] = {};  // restored when the object goes
  QSocketNotifier* notifier_ = nullptr;
  bool active_ = false;
};

}  // namespace startup
