#include "platform/window_messages.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

namespace platform_detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT kMinimumTimerMs = 10;

struct QueuedMessage {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::unique_ptr<MessagePayload> payload;
};

struct Timer {
  std::chrono::milliseconds interval;
  Clock::time_point due;
};

// The payload of the message in hand on this thread (nested dispatches save and restore it).
thread_local const MessagePayload *currentPayload = nullptr;

}  // namespace

// The shared state of one window: its queue, timers and the pump that delivers them. Posters
// reach it through the handle registry; it outlives the window object for as long as a poster
// or the dispatcher still holds it.
class WindowCore {
 public:
  WindowCore(std::uint64_t id, MessageWindow *window) : id_(id), window_(window) {}

  std::uint64_t Id() const { return id_; }

  bool IsAlive()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return alive_;
  }

  bool Post(QueuedMessage &message)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!alive_)
      return false;
    queue_.push_back(std::move(message));
    RequestWakeLocked();
    return true;
  }

  void AttachPump(MessagePump *pump)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!alive_)
      return;
    pump_ = pump;
    wakeRequested_ = false;
    RequestWakeLocked();
  }

  bool SetTimer(UINT id, UINT ms)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!alive_)
      return false;
    std::chrono::milliseconds interval(std::max(ms, kMinimumTimerMs));
    timers_[id] = Timer{interval, Clock::now() + interval};
    RequestWakeLocked();
    return true;
  }

  bool KillTimer(UINT id)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.erase(id) > 0;
  }

  // Marks the window dead and hands back what was queued, to be freed outside the lock.
  std::deque<QueuedMessage> Destroy()
  {
    std::deque<QueuedMessage> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    alive_ = false;
    window_ = nullptr;
    pump_ = nullptr;
    timers_.clear();
    dropped.swap(queue_);
    return dropped;
  }

  std::optional<Clock::time_point> Dispatch()
  {
    std::size_t budget;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!alive_)
        return std::nullopt;
      // Every message queued from here on brings a new Wake(); the ones already queued are
      // this call's work.
      wakeRequested_ = false;
      budget = queue_.size();
    }
    while (budget-- > 0) {
      QueuedMessage message;
      MessageWindow *window;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!alive_ || queue_.empty())
          break;
        message = std::move(queue_.front());
        queue_.pop_front();
        window = window_;
      }
      Deliver(window, message.message, message.wParam, message.payload ? message.payload->Param() : message.lParam,
              message.payload.get());
      // The payload is freed here, after the handler has returned.
    }

    Clock::time_point now = Clock::now();
    std::vector<UINT> due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!alive_)
        return std::nullopt;
      for (const auto &[id, timer] : timers_)
        if (timer.due <= now)
          due.push_back(id);
    }
    for (UINT id : due) {
      MessageWindow *window;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!alive_)
          return std::nullopt;
        auto it = timers_.find(id);
        // Killed or restarted by an earlier handler: not due any more.
        if (it == timers_.end() || it->second.due > now)
          continue;
        it->second.due = Clock::now() + it->second.interval;
        window = window_;
      }
      Deliver(window, WM_TIMER, id, 0, nullptr);
    }

    std::lock_guard<std::mutex> lock(mutex_);
    if (!alive_ || timers_.empty())
      return std::nullopt;
    Clock::time_point next = Clock::time_point::max();
    for (const auto &entry : timers_)
      next = std::min(next, entry.second.due);
    return next;
  }

 private:
  static void Deliver(MessageWindow *window, UINT message, WPARAM wParam, LPARAM lParam, const MessagePayload *payload)
  {
    const MessagePayload *saved = currentPayload;
    currentPayload = payload;
    window->WindowProc(message, wParam, lParam);
    currentPayload = saved;
  }

  void RequestWakeLocked()
  {
    if (pump_ != nullptr && !wakeRequested_) {
      wakeRequested_ = true;
      pump_->Wake();
    }
  }

  const std::uint64_t id_;
  std::mutex mutex_;
  bool alive_ = true;
  MessageWindow *window_;
  MessagePump *pump_ = nullptr;
  bool wakeRequested_ = false;
  std::deque<QueuedMessage> queue_;
  std::map<UINT, Timer> timers_;
};

namespace {

// Maps handle values to live windows. Values come from a counter and are never reused, so a
// stale handle can only miss.
class HandleRegistry {
 public:
  static HandleRegistry &Instance()
  {
    // Never destroyed: threads may still post while the process exits.
    static HandleRegistry *registry = new HandleRegistry;
    return *registry;
  }

  std::shared_ptr<WindowCore> Create(MessageWindow *window)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto core = std::make_shared<WindowCore>(++lastId_, window);
    cores_.emplace(core->Id(), core);
    return core;
  }

  std::shared_ptr<WindowCore> Find(HWND hwnd)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = cores_.find(reinterpret_cast<std::uintptr_t>(hwnd));
    return it == cores_.end() ? nullptr : it->second;
  }

  void Remove(std::uint64_t id)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cores_.erase(id);
  }

 private:
  std::mutex mutex_;
  std::uint64_t lastId_ = 0;
  std::unordered_map<std::uint64_t, std::shared_ptr<WindowCore>> cores_;
};

HWND ToHandle(std::uint64_t id)
{
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
}

BOOL PostQueued(HWND hwnd, QueuedMessage &message)
{
  if (hwnd == nullptr)
    return FALSE;
  std::shared_ptr<WindowCore> core = HandleRegistry::Instance().Find(hwnd);
  return core && core->Post(message) ? TRUE : FALSE;
}

}  // namespace
}  // namespace platform_detail

using platform_detail::HandleRegistry;
using platform_detail::QueuedMessage;

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  QueuedMessage queued{message, wParam, lParam, nullptr};
  return platform_detail::PostQueued(hwnd, queued);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, std::unique_ptr<MessagePayload> payload)
{
  QueuedMessage queued{message, wParam, 0, std::move(payload)};
  // On failure `queued` still owns the payload and frees it on return, outside any lock.
  return platform_detail::PostQueued(hwnd, queued);
}

BOOL PostTextMessage(HWND hwnd, UINT message, WPARAM wParam, std::string_view text)
{
  return PostMessage(hwnd, message, wParam, std::make_unique<TextPayload>(text));
}

BOOL IsWindow(HWND hwnd)
{
  if (hwnd == nullptr)
    return FALSE;
  std::shared_ptr<platform_detail::WindowCore> core = HandleRegistry::Instance().Find(hwnd);
  return core && core->IsAlive() ? TRUE : FALSE;
}

// ---- MessageDispatcher ----

MessageDispatcher::MessageDispatcher(std::shared_ptr<platform_detail::WindowCore> core) : core_(std::move(core)) {}

std::optional<MessageDispatcher::Clock::time_point> MessageDispatcher::Dispatch() const
{
  return core_ ? core_->Dispatch() : std::nullopt;
}

bool MessageDispatcher::IsWindowAlive() const
{
  return core_ && core_->IsAlive();
}

// ---- MessageWindow ----

MessageWindow::MessageWindow() : core_(HandleRegistry::Instance().Create(this)) {}

MessageWindow::~MessageWindow()
{
  DestroyWindow();
}

HWND MessageWindow::GetSafeHwnd() const
{
  return core_->IsAlive() ? platform_detail::ToHandle(core_->Id()) : nullptr;
}

BOOL MessageWindow::SetTimer(UINT id, UINT ms)
{
  return core_->SetTimer(id, ms) ? TRUE : FALSE;
}

BOOL MessageWindow::KillTimer(UINT id)
{
  return core_->KillTimer(id) ? TRUE : FALSE;
}

void MessageWindow::DestroyWindow()
{
  HandleRegistry::Instance().Remove(core_->Id());
  // Dropped messages free their payloads when this goes out of scope, outside the lock.
  std::deque<QueuedMessage> dropped = core_->Destroy();
}

const MessagePayload *MessageWindow::CurrentPayload()
{
  return platform_detail::currentPayload;
}

void MessageWindow::AttachPump(MessagePump *pump)
{
  core_->AttachPump(pump);
}

MessageDispatcher MessageWindow::GetDispatcher() const
{
  return MessageDispatcher(core_);
}

// ---- ThreadMessageWindow ----

// The delivery thread's state. Shared with the thread so that a window destroyed from its own
// handler can let the thread finish on its own.
struct ThreadMessageWindow::Loop final : MessagePump {
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false;
  bool stop = false;
  MessageDispatcher dispatcher;
  std::thread::id threadId;

  void Wake() override
  {
    std::lock_guard<std::mutex> lock(mutex);
    woken = true;
    wake.notify_one();
  }

  void Run()
  {
    std::optional<MessageDispatcher::Clock::time_point> next;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        auto ready = [this] { return woken || stop; };
        if (next)
          wake.wait_until(lock, *next, ready);
        else
          wake.wait(lock, ready);
        if (stop)
          return;
        woken = false;
      }
      next = dispatcher.Dispatch();
    }
  }
};

ThreadMessageWindow::ThreadMessageWindow() : loop_(std::make_shared<Loop>())
{
  loop_->dispatcher = GetDispatcher();
  thread_ = std::thread([loop = loop_] { loop->Run(); });
  loop_->threadId = thread_.get_id();
  AttachPump(loop_.get());
}

ThreadMessageWindow::~ThreadMessageWindow()
{
  StopDelivery();
}

std::thread::id ThreadMessageWindow::DeliveryThreadId() const
{
  return loop_->threadId;
}

void ThreadMessageWindow::StopDelivery()
{
  DestroyWindow();
  {
    std::lock_guard<std::mutex> lock(loop_->mutex);
    loop_->stop = true;
    loop_->wake.notify_one();
  }
  if (!thread_.joinable())
    return;
  if (std::this_thread::get_id() == thread_.get_id())
    thread_.detach();
  else
    thread_.join();
}

// ---- RecordingWindow ----

RecordingWindow::RecordingWindow() = default;

RecordingWindow::~RecordingWindow()
{
  StopDelivery();
}

LRESULT RecordingWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
  RecordedMessage record;
  record.message = message;
  record.wParam = wParam;
  record.lParam = lParam;
  record.thread = std::this_thread::get_id();
  if (auto text = dynamic_cast<const TextPayload *>(CurrentPayload())) {
    record.hasText = true;
    record.text = text->Text();
  }
  std::function<void(const RecordedMessage &)> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(record);
    handler = handler_;
  }
  if (handler)
    handler(record);
  // Waiters see the message once its handler is done.
  std::lock_guard<std::mutex> lock(mutex_);
  ++handled_;
  changed_.notify_all();
  return 0;
}

bool RecordingWindow::WaitForCount(std::size_t count, std::chrono::milliseconds timeout) const
{
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return handled_ >= count; });
}

std::vector<RecordedMessage> RecordingWindow::Messages() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::size_t RecordingWindow::Count() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}

void RecordingWindow::Clear()
{
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
  handled_ = 0;
}

void RecordingWindow::SetHandler(std::function<void(const RecordedMessage &)> handler)
{
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}
