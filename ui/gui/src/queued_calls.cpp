// Handing calls to a QObject's thread while the object exists.
#include "gui/queued_calls.h"

#include <QMetaObject>

namespace gui {

bool QueuedCalls::Post(std::function<void()> call)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (target_ == nullptr)
    return false;
  // Queued on the target: Qt drops the call when the target is destroyed before it runs.
  return QMetaObject::invokeMethod(target_, std::move(call), Qt::QueuedConnection);
}

void QueuedCalls::Detach()
{
  std::lock_guard<std::mutex> lock(mutex_);
  target_ = nullptr;
}

bool QueuedCalls::IsAttached() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return target_ != nullptr;
}

}  // namespace gui
