// CallOnScreen: which of the engine's calls the panel shows, by the id the call's events carry,
// and whose an event is: the panel acts only on the call on screen.
//
//   the call on screen    Take (an incoming or automatically answered call), Dialled (a dial
//                         whose id comes back with its result), Placed (a dial's result, in the
//                         order of the dials), Release (the call has left the screen)
//   events                Judge: the call on screen, a call that may take the free screen,
//                         another call (or one that has left), or one to hold until the ids of
//                         the dials still under way are known
//
// User-interface thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace panel {

class CallOnScreen {
 public:
  enum class Verdict {
    Shown,  // the call on screen
    Free,   // no call is on screen: an incoming or answered call may take it
    Other,  // another call, or one that has left the screen
    Held,   // a dial's id is still to come: the event may be that call's
  };

  // Whose the event of call `callId` is.
  Verdict Judge(const std::string& callId) const;

  // The screen shows call `callId` from now on.
  void Take(const std::string& callId);
  // The screen shows the call just dialled; its id comes with the dial's result.
  void Dialled();
  // The result of the oldest dial still under way: the id of its call (empty: it could not even
  // start). True when that dial is the call on screen, whose id it then is.
  bool Placed(const std::string& callId);
  // The call leaves the screen; its later events are another call's.
  void Release();

  // A call is on screen (with its id, or a dial's id still to come).
  bool Shows() const { return !id_.empty() || awaitingId_; }
  // Dials whose results have not come back.
  bool DialsAwaited() const { return dialsAwaited_ > 0; }
  // The id of the call on screen; empty while none is, or while its dial's id is to come.
  const std::string& Id() const { return id_; }

  // How many calls that left the screen are remembered as gone.
  static constexpr std::size_t kGoneKept = 16;

 private:
  void Forget(const std::string& callId);

  std::string id_;
  bool awaitingId_ = false;
  int dialsAwaited_ = 0;
  std::deque<std::string> gone_;
};

}  // namespace panel
