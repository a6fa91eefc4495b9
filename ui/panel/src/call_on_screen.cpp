// The call the panel shows, and whose an event is.
#include "panel/call_on_screen.h"

#include <algorithm>

namespace panel {

CallOnScreen::Verdict CallOnScreen::Judge(const std::string& callId) const
{
  if (!callId.empty() && callId == id_)
    return Verdict::Shown;
  if (callId.empty() || std::find(gone_.begin(), gone_.end(), callId) != gone_.end())
    return Verdict::Other;
  // Until every dial has its id, an unknown call may be one of them (its events can overtake
  // the dial's result): the event waits.
  if (dialsAwaited_ > 0)
    return Verdict::Held;
  return Shows() ? Verdict::Other : Verdict::Free;
}

void CallOnScreen::Take(const std::string& callId)
{
  id_ = callId;
  awaitingId_ = false;
}

void CallOnScreen::Dialled()
{
  ++dialsAwaited_;
  id_.clear();
  awaitingId_ = true;
}

bool CallOnScreen::Placed(const std::string& callId)
{
  if (dialsAwaited_ > 0)
    --dialsAwaited_;
  // The results come in the order of the dials: only the last dial can be on screen.
  if (dialsAwaited_ == 0 && awaitingId_) {
    awaitingId_ = false;
    id_ = callId;
    return true;
  }
  Forget(callId);
  return false;
}

void CallOnScreen::Release()
{
  Forget(id_);
  id_.clear();
  awaitingId_ = false;
}

void CallOnScreen::Forget(const std::string& callId)
{
  if (callId.empty())
    return;
  gone_.push_back(callId);
  if (gone_.size() > kGoneKept)
    gone_.pop_front();
}

}  // namespace panel
