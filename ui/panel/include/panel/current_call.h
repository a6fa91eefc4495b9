// CurrentCall: the panel's one call. Its party (the number, GBK, and the name shown), the last
// number dialled, the endpoint's call requests, the video switch and the call clock.
//
//   UseEndpoint              the endpoint, once made (it is told the video switch's position)
//   party                    SetParty, LookUpParty (the name from the number directory),
//                            TakeDirectoryEntry (the directory's number and name for it)
//   requests                 Place, Answer, HangUp (the call named by its id), SendUserInput,
//                            ToggleVideo
//   the call clock           StartClock, StopClock: seconds since connected, ticking each second
//
// User-interface thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <string>

namespace ui {
class PhoneDirectory;
}

namespace panel {

class CallEndpoint;

// The call clock's period, in milliseconds.
inline constexpr int kCallClockMs = 1000;

class CurrentCall : public QObject {
  Q_OBJECT
 public:
  // `directory`: number to name ("addr.db"), loaded by the owner; it outlives the call.
  explicit CurrentCall(ui::PhoneDirectory& directory, QObject* parent = nullptr);

  // The endpoint the requests go to; null: none (before it is made, and once it is closed).
  void UseEndpoint(CallEndpoint* endpoint);
  bool HasEndpoint() const { return endpoint_ != nullptr; }

  // --- the party ---
  const std::string& PartyNumber() const { return partyNumber_; }
  QString PartyName() const { return partyName_; }
  void SetPartyNumber(std::string number) { partyNumber_ = std::move(number); }
  void SetPartyName(QString name) { partyName_ = std::move(name); }
  void SetParty(std::string number, QString name);
  // The party's name: the directory's for its number, else the number.
  void LookUpParty();
  // When the directory knows the party's number: its number and name become the party's.
  void TakeDirectoryEntry();
  const std::string& LastNumber() const { return lastNumber_; }
  void SetLastNumber(std::string number) { lastNumber_ = std::move(number); }

  // --- requests (nothing without an endpoint) ---
  // Starts the call to the party (its id comes back as the endpoint's OnCallPlaced).
  void Place();
  // Answers call `callId` (OnAnswered once answered).
  void Answer(const std::string& callId);
  // Clears call `callId` (empty: the current call, a dial whose id is still to come).
  void HangUp(const std::string& callId);
  // False without an endpoint.
  bool SendUserInput(const std::string& text);
  // Moves the video switch; before the endpoint exists only the switch changes. The new
  // position.
  bool ToggleVideo();
  bool VideoOn() const { return videoOn_; }

  // --- the call clock ---
  // From 0, reported at once.
  void StartClock();
  void StopClock() { clockTimer_.stop(); }
  bool ClockOn() const { return clockTimer_.isActive(); }
  // The last call's length stays until the next call connects.
  int Seconds() const { return seconds_; }
  // One second more.
  void OnClockTick();

 signals:
  void secondsChanged(int seconds);

 private:
  ui::PhoneDirectory& directory_;
  CallEndpoint* endpoint_ = nullptr;
  std::string partyNumber_;
  QString partyName_;
  std::string lastNumber_;
  bool videoOn_ = true;
  int seconds_ = 0;
  QTimer clockTimer_;
};

}  // namespace panel
