// The controls on the machine's real ALSA mixer. On a machine without a sound card (the build
// machines) every control is unavailable and nothing fails; with a card, what they read is
// consistent.
#include "mixer/alsa_mixer.h"
#include "mixer/volume_control.h"

#include "core_application.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class AlsaMixerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mixer_test::EnsureCoreApplication(); }
};

void ExpectConsistent(VolumeControl& control)
{
  if (!control.IsAvailable()) {
    EXPECT_EQ(control.GetMinimum(), -1);
    EXPECT_EQ(control.GetMaximum(), -1);
    EXPECT_EQ(control.GetSteps(), -1);
    EXPECT_EQ(control.GetValue(), -1);
    control.SetValue(0);
    control.SetMute(false);
    return;
  }
  EXPECT_LE(control.GetMinimum(), control.GetMaximum());
  int value = control.GetValue();
  if (value != -1) {
    EXPECT_GE(value, control.GetMinimum());
    EXPECT_LE(value, control.GetMaximum());
  }
}

TEST_F(AlsaMixerTest, ControlsOnTheRealMixerAreSafe)
{
  MixerBackend& alsa = AlsaMixerBackend();
  EXPECT_EQ(&CurrentMixerBackend(), &alsa);
  OutputVolumeControl output;
  ExpectConsistent(output);
  int microphone = -1;
  bool walked = EnumInputSources(MicrophoneSourceFilter, &microphone);
  if (alsa.CardCount() == 0) {
    EXPECT_FALSE(output.IsAvailable());
    EXPECT_FALSE(walked);
    EXPECT_EQ(microphone, -1);
  }
  InputVolumeControl input(microphone < 0 ? 0 : microphone);
  ExpectConsistent(input);
  if (alsa.CardCount() == 0) {
    EXPECT_FALSE(input.IsAvailable());
  }
  QCoreApplication::processEvents();
}

TEST_F(AlsaMixerTest, AnUnknownDeviceDoesNotOpen)
{
  EXPECT_EQ(AlsaMixerBackend().Open("orvane-no-such-mixer-device"), nullptr);
}

}  // namespace
