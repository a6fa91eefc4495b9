// The real endpoint behind CallEndpoint: one worker thread carries out the requests in order.
#include "panel/call_endpoint.h"

#include <engine/simple_endpoint.h>
#include <engine/video_window.h>

#include <ptlib/plog.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace panel {

namespace {

// The receiver the endpoint is given: it hands each event on while the panel's receiver is
// set, so that once the panel closed, nothing reaches it, whatever the endpoint still reports.
class EventGate final : public PhoneEvents {
 public:
  // Replaces the target under the same mutex that Forward holds for the whole forwarded call, so
  // once Set(nullptr) returns, no call into the old target is still running and every later event
  // finds no target and is dropped.
  void Set(std::shared_ptr<PhoneEvents> target)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = std::move(target);
  }

  // Each override hands its arguments through Forward to the same-named method of the target; the
  // jobs below also call OnSettingsApplied, OnCallPlaced and OnAnswered on the gate, from the
  // worker thread, so those results pass the same target check.
  void OnIncoming(CallParty caller) override { Forward(&PhoneEvents::OnIncoming, std::move(caller)); }
  void OnConnected(CallParty party) override { Forward(&PhoneEvents::OnConnected, std::move(party)); }
  void OnCleared(std::string callId) override { Forward(&PhoneEvents::OnCleared, std::move(callId)); }
  void OnRegistered() override { Forward(&PhoneEvents::OnRegistered); }
  void OnRegisterFailed(RegisterFailure failure) override
  {
    Forward(&PhoneEvents::OnRegisterFailed, std::move(failure));
  }
  void OnChatText(std::string text) override { Forward(&PhoneEvents::OnChatText, std::move(text)); }
  void OnStatusText(std::string text) override { Forward(&PhoneEvents::OnStatusText, std::move(text)); }
  void OnRemoteRinging(CallParty party) override { Forward(&PhoneEvents::OnRemoteRinging, std::move(party)); }
  void OnClosePreview() override { Forward(&PhoneEvents::OnClosePreview); }
  void OnSettingsApplied(bool applied) override { Forward(&PhoneEvents::OnSettingsApplied, applied); }
  void OnCallPlaced(std::string callId) override { Forward(&PhoneEvents::OnCallPlaced, std::move(callId)); }
  void OnAnswered(std::string callId) override { Forward(&PhoneEvents::OnAnswered, std::move(callId)); }

 private:
  // Under the lock: Set(nullptr) returns only once no event is on its way to the old target.
  template <typename Method, typename... Args>
  void Forward(Method method, Args&&... args)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (target_)
      ((*target_).*method)(std::forward<Args>(args)...);
  }

  // Held while the target's method runs, so the forwarded events reach the target one at a time,
  // whichever thread reports them.
  std::mutex mutex_;
  std::shared_ptr<PhoneEvents> target_;
};

using Job = std::function<void(SimpleH323EndPoint&)>;

// What the worker and its owner share; the worker keeps it (and the endpoint) alive when its
// owner stopped waiting for it.
struct WorkerState {
  // Guards jobs, closing and done; changed is notified when a job is queued, when closing is set
  // and when done is set, and both the worker and Close wait on it.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Job> jobs;
  bool closing = false;  // no more jobs come
  bool done = false;     // the last job ran
  std::unique_ptr<SimpleH323EndPoint> endpoint;
  // Shared by the endpoint (as its event receiver), by the jobs that capture it and by the owner,
  // which sets and clears its target.
  std::shared_ptr<EventGate> gate = std::make_shared<EventGate>();
};

// Leaves the loop only when closing is set and the queue is empty, so every job posted before
// closing still runs, including Close's last job that clears the calls.
void RunWorker(const std::shared_ptr<WorkerState>& state)
{
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      // The predicate also covers spurious wakeups and a notify sent before this wait began.
      state->changed.wait(lock, [&] { return !state->jobs.empty() || state->closing; });
      // An empty queue here means closing is set: no job can follow.
      if (state->jobs.empty())
        break;
      job = std::move(state->jobs.front());
      state->jobs.pop_front();
    }
    // Runs outside the lock, so Post on the panel's thread is not blocked while a job takes long.
    job(*state->endpoint);
  }
  // The endpoint goes on this thread: its destruction waits for the calls' last threads.
  state->endpoint.reset();
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // Set under the lock, so Close's wait_for predicate cannot miss it between its check and its
    // wait.
    state->done = true;
  }
  state->changed.notify_all();
}

class SimpleCallEndpoint final : public CallEndpoint {
 public:
  // The lambda copies the shared_ptr, so the worker keeps the state and the endpoint alive even
  // after this object is destroyed with the worker detached.
  explicit SimpleCallEndpoint(std::unique_ptr<SimpleH323EndPoint> endpoint) : state_(std::make_shared<WorkerState>())
  {
    state_->endpoint = std::move(endpoint);
    // The gate is the receiver from the start; until Attach sets its target, each event is
    // dropped.
    state_->endpoint->SetEventReceiver(state_->gate);
    worker_ = std::thread([state = state_] { RunWorker(state); });
  }

  // A no-op when Close already ran, because the worker is then no longer joinable.
  ~SimpleCallEndpoint() override { Close(kCloseWait); }

  void Attach(std::shared_ptr<PhoneEvents> events, std::shared_ptr<VideoSink> local,
              std::shared_ptr<VideoSink> remote) override
  {
    // The target is set at once on the caller's thread, while the sinks are set on the worker,
    // after every job posted before.
    state_->gate->Set(std::move(events));
    Post([local = std::move(local), remote = std::move(remote)](SimpleH323EndPoint& endpoint) {
      endpoint.SetVideoSinks(local, remote);
    });
  }

  void Register(const EndpointParams& params) override
  {
    Post([params](SimpleH323EndPoint& endpoint) { endpoint.Initialise(params); });
  }

  void ApplySettings(const EndpointParams& params) override
  {
    Post([params, gate = state_->gate](SimpleH323EndPoint& endpoint) {
      gate->OnSettingsApplied(endpoint.ApplyParams(params) != FALSE);
    });
  }

  void MakeCall(const std::string& party) override
  {
    Post([party, gate = state_->gate](SimpleH323EndPoint& endpoint) {
      std::string callId;
      // OnCallPlaced is sent whatever MakeCurrentCall returns, with callId as MakeCurrentCall left
      // it.
      endpoint.MakeCurrentCall(PString(party.c_str()), &callId);
      gate->OnCallPlaced(std::move(callId));
    });
  }

  void Answer(const std::string& callId) override
  {
    Post([callId, gate = state_->gate](SimpleH323EndPoint& endpoint) {
      // No event follows when AnswerCall returns false.
      if (endpoint.AnswerCall(callId))
        gate->OnAnswered(callId);
    });
  }

  void HangUp(const std::string& callId) override
  {
    Post([callId](SimpleH323EndPoint& endpoint) {
      // An empty id means the endpoint's current call.
      if (callId.empty())
        endpoint.ClearCurrentCall();
      else
        endpoint.EndCall(callId);
    });
  }

  void SendUserInput(const std::string& text) override
  {
    Post([text](SimpleH323EndPoint& endpoint) {
      const PString token = endpoint.GetCurrentCallToken();
      // Without a current call the text is dropped.
      if (token.IsEmpty())
        return;
      // The connection comes back locked; Unlock after sending releases it.
      if (H323Connection* connection = endpoint.FindConnectionWithLock(token)) {
        connection->SendUserInput(PString(text.c_str()));
        connection->Unlock();
      }
    });
  }

  void SetVideoEnabled(bool on) override
  {
    Post([on](SimpleH323EndPoint& endpoint) { endpoint.SetVideoEnabled(on); });
  }

  // Order: events are cut off first, a last job drops the sinks and clears all calls, then closing
  // stops further posts and lets the worker exit after that job; Close waits up to wait for it.
  void Close(std::chrono::milliseconds wait) override
  {
    if (!worker_.joinable())
      return;
    state_->gate->Set(nullptr);
    Post([](SimpleH323EndPoint& endpoint) {
      endpoint.SetVideoSinks(nullptr, nullptr);
      endpoint.ClearAllCalls(H323Connection::EndedByLocalUser, TRUE);
    });
    bool done;
    {
      std::unique_lock<std::mutex> lock(state_->mutex);
      state_->closing = true;
      state_->changed.notify_all();
      // Returns done's value when the wait ends; with a wait of 0 ms it is true only if the worker
      // had already finished.
      done = state_->changed.wait_for(lock, wait, [this] { return state_->done; });
    }
    if (done) {
      worker_.join();
    } else {
      // The worker finishes on its own and then deletes the endpoint.
      PLog::Write(PLogLevel::Warning, "the endpoint's calls did not end in time; left to end on their own");
      // The worker keeps its own copy of the state, so the endpoint is still reset on the worker
      // thread once its last job ends.
      worker_.detach();
    }
  }

 private:
  // Once closing is set each posted job is dropped, so requests after Close do nothing.
  void Post(Job job)
  {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (state_->closing)
        return;
      state_->jobs.push_back(std::move(job));
    }
    state_->changed.notify_all();
  }

  std::shared_ptr<WorkerState> state_;
  std::thread worker_;
};

}  // namespace

// A null endpoint gives no CallEndpoint, so the caller gets nullptr instead of a worker with
// nothing to run.
std::unique_ptr<CallEndpoint> MakeSimpleEndpoint(std::unique_ptr<SimpleH323EndPoint> endpoint)
{
  if (!endpoint)
    return nullptr;
  return std::make_unique<SimpleCallEndpoint>(std::move(endpoint));
}

}  // namespace panel
