// The ALSA simple-mixer backend: cards counted with snd_card_next, a mixer opened on a device
// name ("default", "hw:0"), its active simple elements, and change notices from the mixer's
// poll descriptors. A card that goes away makes the mixer report kDeviceGone.
#pragma once

#include "mixer/mixer_backend.h"

MixerBackend& AlsaMixerBackend();
