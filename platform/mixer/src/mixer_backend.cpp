// The sound mixer as the volume controls see it: a card's simple-mixer elements.
#include "mixer/mixer_backend.h"

#include "mixer/alsa_mixer.h"

#include <atomic>

namespace {

std::atomic<MixerBackend *> replacement{nullptr};

}  // namespace

MixerBackend *SetMixerBackend(MixerBackend *backend)
{
  return replacement.exchange(backend);
}

MixerBackend &CurrentMixerBackend()
{
  MixerBackend *backend = replacement.load();
  return backend ? *backend : AlsaMixerBackend();
}
