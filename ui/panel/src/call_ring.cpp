// The ring of calls and its gain.
#include "panel/call_ring.h"

#include <ptlib/plog.h>

#include <utility>

namespace panel {

CallRing::CallRing(std::shared_ptr<WavPlayer> player)
    : player_(player ? std::move(player) : std::make_shared<WavPlayer>())
{}

CallRing::~CallRing()
{
  Stop();
}

void CallRing::SetGain(std::uint32_t volume)
{
  // The gain belongs to the ring player: the system's mixer is left as the user set it.
  if (savedGain_ == 0)
    savedGain_ = player_->GetVolume();
  player_->SetVolume(volume);
}

void CallRing::RestoreGain()
{
  SetGain(savedGain_);
}

void CallRing::Start(std::uint32_t volume)
{
  SetGain(volume);
  std::string error;
  if (!player_->Play(file_, true, &error))
    PLog::Write(PLogLevel::Warning, "ring %s: %s", file_.c_str(), error.c_str());
}

void CallRing::Stop()
{
  player_->Stop();
}

}  // namespace panel
