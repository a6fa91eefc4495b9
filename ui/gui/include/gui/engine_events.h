// EngineEvents: the engine's call events on the user-interface thread. The endpoint is given
// Receiver(); every event it reports, from any of the stack's threads, is handed to this
// object's thread with a queued call and comes out there as a typed signal (a call's party as a
// CallParty, UTF-8; chat and status texts GBK, at most 255 bytes; a failed registration's cause
// as a RegisterFailure). Events for an object that is gone are dropped,
// as are those still queued when it goes; a receiver of the signals that is gone gets nothing either.
#pragma once

#include "gui/queued_calls.h"

#include <engine/phone_events.h>

#include <QByteArray>
#include <QObject>

#include <memory>
#include <string>

namespace gui {

class EngineEvents : public QObject, public PhoneEvents {
  Q_OBJECT

 public:
  explicit EngineEvents(QObject* parent = nullptr);
  ~EngineEvents() override;

  // What to give the endpoint (SetEventReceiver): safe to call from any thread at any time,
  // also after this object is gone (the events are then dropped).
  std::shared_ptr<PhoneEvents> Receiver() const { return receiver_; }

  // PhoneEvents, any thread while this object exists: each signal follows on its own thread.
  void OnIncoming(CallParty caller) override;
  void OnConnected(CallParty party) override;
  void OnCleared(std::string callId) override;
  void OnRegistered() override;
  void OnRegisterFailed(RegisterFailure failure) override;
  void OnChatText(std::string gbkText) override;
  void OnStatusText(std::string gbkText) override;
  void OnRemoteRinging(CallParty party) override;
  void OnClosePreview() override;
  void OnSettingsApplied(bool applied) override;
  void OnCallPlaced(std::string callId) override;
  void OnAnswered(std::string callId) override;

 signals:
  void incoming(CallParty caller);
  void connected(CallParty party);
  void cleared(std::string callId);
  void registered();
  void registerFailed(RegisterFailure failure);
  void chatText(QByteArray gbkText);
  void statusText(QByteArray gbkText);
  void remoteRinging(CallParty party);
  void closePreviewRequested();
  void settingsApplied(bool applied);
  void callPlaced(std::string callId);
  void answered(std::string callId);

 private:
  class Forwarder;

  const std::shared_ptr<QueuedCalls> calls_;
  const std::shared_ptr<PhoneEvents> receiver_;
};

}  // namespace gui
