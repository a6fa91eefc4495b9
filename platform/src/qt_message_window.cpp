#include "platform/qt_message_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>

namespace {

QEvent::Type DispatchEventType()
{
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

// Lives on the window's Qt thread: a posted event or a Qt timer makes it run the window's
// dispatcher there.
class QtMessageWindow::Receiver final : public QObject, public MessagePump {
 public:
  explicit Receiver(MessageDispatcher dispatcher) : dispatcher_(std::move(dispatcher)) {}

  // Any thread, under the window's lock: only posts an event.
  void Wake() override { QCoreApplication::postEvent(this, new QEvent(DispatchEventType())); }

  bool IsDispatching() const { return depth_ > 0; }

 protected:
  bool event(QEvent* e) override
  {
    if (e->type() == DispatchEventType()) {
      Run();
      return true;
    }
    return QObject::event(e);
  }

  void timerEvent(QTimerEvent* e) override
  {
    if (e->timerId() == timerId_)
      Run();
  }

 private:
  void Run()
  {
    ++depth_;
    std::optional<MessageDispatcher::Clock::time_point> next = dispatcher_.Dispatch();
    --depth_;
    if (!dispatcher_.IsWindowAlive())
      return;  // the window went away during dispatch; this object is being deleted later
    if (timerId_ != 0) {
      killTimer(timerId_);
      timerId_ = 0;
    }
    if (next) {
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - MessageDispatcher::Clock::now());
      timerId_ = startTimer(std::max<std::chrono::milliseconds::rep>(wait.count(), 0), Qt::PreciseTimer);
    }
  }

  MessageDispatcher dispatcher_;
  int depth_ = 0;
  int timerId_ = 0;
};

QtMessageWindow::QtMessageWindow() : receiver_(new Receiver(GetDispatcher()))
{
  AttachPump(receiver_);
}

QtMessageWindow::~QtMessageWindow()
{
  DestroyWindow();
  // Deleted from inside its own dispatch, or from a foreign thread: let its thread delete it.
  if (receiver_->IsDispatching() || QThread::currentThread() != receiver_->thread())
    receiver_->deleteLater();
  else
    delete receiver_;
}

QThread* QtMessageWindow::DeliveryThread() const
{
  return receiver_->thread();
}
