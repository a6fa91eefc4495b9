// A window whose messages and timers are delivered on the Qt thread that made it, through that
// thread's event loop (QCoreApplication is enough: works headless). Target platform_qt.
#pragma once

#include "platform/window_messages.h"

class QThread;

class QtMessageWindow : public MessageWindow {
 public:
  // Delivery happens on the calling thread's event loop.
  QtMessageWindow();
  ~QtMessageWindow() override;

  // The thread the messages are delivered on.
  QThread* DeliveryThread() const;

 private:
  class Receiver;
  Receiver* receiver_;
};
