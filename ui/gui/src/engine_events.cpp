// The engine's call events as queued signals.
#include "gui/engine_events.h"

namespace gui {

namespace {

// The bytes are copied unchanged with their explicit size, so the GBK text is not decoded and
// embedded NUL bytes are kept.
QByteArray Bytes(const std::string& text)
{
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The endpoint's handle: it forwards through the queued calls only, never touching the object
// itself, so it stays safe once the object is gone.
class EngineEvents::Forwarder final : public PhoneEvents {
 public:
  // events_ is only captured into queued calls and is never dereferenced on the calling thread.
  Forwarder(EngineEvents* events, std::shared_ptr<QueuedCalls> calls) : events_(events), calls_(std::move(calls)) {}

  void OnIncoming(CallParty caller) override { Post(&EngineEvents::incoming, std::move(caller)); }
  void OnConnected(CallParty party) override { Post(&EngineEvents::connected, std::move(party)); }
  void OnCleared(std::string callId) override { Post(&EngineEvents::cleared, std::move(callId)); }
  void OnRegistered() override { Post(&EngineEvents::registered); }
  void OnRegisterFailed(RegisterFailure failure) override { Post(&EngineEvents::registerFailed, std::move(failure)); }
  // Chat and status texts become QByteArray, so the signals carry the raw GBK bytes.
  void OnChatText(std::string text) override { Post(&EngineEvents::chatText, Bytes(text)); }
  void OnStatusText(std::string text) override { Post(&EngineEvents::statusText, Bytes(text)); }
  void OnRemoteRinging(CallParty party) override { Post(&EngineEvents::remoteRinging, std::move(party)); }
  void OnClosePreview() override { Post(&EngineEvents::closePreviewRequested); }
  void OnSettingsApplied(bool applied) override { Post(&EngineEvents::settingsApplied, applied); }
  void OnCallPlaced(std::string callId) override { Post(&EngineEvents::callPlaced, std::move(callId)); }
  void OnAnswered(std::string callId) override { Post(&EngineEvents::answered, std::move(callId)); }

 private:
  // The call runs on the object's thread, and only while the object exists.
  template <typename Signal, typename... Args>
  void Post(Signal signal, Args... args)
  {
    // The pointer and the arguments are captured by value because the lambda runs later, on the
    // object's thread. QueuedCalls drops it once Detach has run, so events is only dereferenced
    // while the object exists. A false from Post means the event is silently lost.
    EngineEvents* events = events_;
    calls_->Post([events, signal, args...] { (events->*signal)(args...); });
  }

  EngineEvents* const events_;
  const std::shared_ptr<QueuedCalls> calls_;
};

// calls_ is declared before receiver_, so it is initialised first. The Forwarder needs that order
// because it is given calls_.
EngineEvents::EngineEvents(QObject* parent)
    : QObject(parent), calls_(std::make_shared<QueuedCalls>(this)), receiver_(std::make_shared<Forwarder>(this, calls_))
{}

EngineEvents::~EngineEvents()
{
  // Detach runs first, so a stack thread's Post cannot queue a call against a destroyed object.
  // The endpoint may still hold receiver_, and its later events are then dropped.
  calls_->Detach();
}

void EngineEvents::OnIncoming(CallParty caller)
{
  // Each override delegates to receiver_, so an event given to the object directly takes the same
  // queued path as one from the endpoint. The signal is emitted later on the object's thread,
  // never within this call.
  receiver_->OnIncoming(std::move(caller));
}

void EngineEvents::OnConnected(CallParty party)
{
  receiver_->OnConnected(std::move(party));
}

void EngineEvents::OnCleared(std::string callId)
{
  receiver_->OnCleared(std::move(callId));
}

void EngineEvents::OnRegistered()
{
  receiver_->OnRegistered();
}

void EngineEvents::OnRegisterFailed(RegisterFailure failure)
{
  receiver_->OnRegisterFailed(std::move(failure));
}

void EngineEvents::OnChatText(std::string gbkText)
{
  receiver_->OnChatText(std::move(gbkText));
}

void EngineEvents::OnStatusText(std::string gbkText)
{
  receiver_->OnStatusText(std::move(gbkText));
}

void EngineEvents::OnRemoteRinging(CallParty party)
{
  receiver_->OnRemoteRinging(std::move(party));
}

void EngineEvents::OnClosePreview()
{
  receiver_->OnClosePreview();
}

void EngineEvents::OnSettingsApplied(bool applied)
{
  receiver_->OnSettingsApplied(applied);
}

void EngineEvents::OnCallPlaced(std::string callId)
{
  receiver_->OnCallPlaced(std::move(callId));
}

void EngineEvents::OnAnswered(std::string callId)
{
  receiver_->OnAnswered(std::move(callId));
}

}  // namespace gui
