// Work run off the user-interface thread, its result delivered back on that thread.
#include "startup/background_work.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <QMetaObject>
#include <QObject>

namespace startup {
namespace {

// Never destroyed: a thread left running when the program ends may still count down.
std::atomic<int>& RunningThreads()
{
  static auto* running = new std::atomic<int>(0);
  return *running;
}

}  // namespace

// What the threads and the owner share: the receiver, cleared when the owner goes. A thread
// queues its call under the lock, so the receiver cannot be destroyed in between; a call queued
// to a receiver that is destroyed later is dropped by Qt.
struct BackgroundWork::Mailbox {
  std::mutex mutex;
  QObject* receiver;
};

BackgroundWork::BackgroundWork(QObject* receiver) : mailbox_(std::make_shared<Mailbox>())
{
  mailbox_->receiver = receiver;
}

BackgroundWork::~BackgroundWork()
{
  std::lock_guard<std::mutex> lock(mailbox_->mutex);
  mailbox_->receiver = nullptr;
}

int BackgroundWork::Running()
{
  return RunningThreads().load();
}

void BackgroundWork::Start(std::function<void()> body)
{
  ++RunningThreads();
  std::thread([body = std::move(body)] {
    body();
    --RunningThreads();
  }).detach();
}

void BackgroundWork::Deliver(Mailbox& mailbox, std::function<void()> call)
{
  std::lock_guard<std::mutex> lock(mailbox.mutex);
  if (mailbox.receiver != nullptr)
    QMetaObject::invokeMethod(mailbox.receiver, std::move(call), Qt::QueuedConnection);
}

}  // namespace startup
