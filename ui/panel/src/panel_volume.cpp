// The volume controls behind the two sliders: made when the panel opens, followed when the mixer
// changes (VolumeChangedCallback on the user-interface thread), set when the user drags a knob.
#include "panel/main_panel_dialog.h"

#include <mixer/volume_control.h>
#include <mixer/volume_slider.h>

namespace panel {

void VolumeChangedCallback(int /*value*/, void* user)
{
  static_cast<MainPanelDialog*>(user)->UpdateVolumeSliders();
}

// An available control is enabled and reports its changes to the panel; an unavailable one
// stays allocated but is not driven.
void MainPanelDialog::CreateVolumeControls()
{
  const auto drive = [this](VolumeControl& control) {
    if (!control.IsAvailable())
      return;
    control.EnableLine();
    control.SetCallback(&VolumeChangedCallback, this);
  };
  if (!outputVolume_) {
    outputVolume_ = std::make_unique<OutputVolumeControl>();
    drive(*outputVolume_);
  }
  if (!inputVolume_) {
    int source = -1;
    EnumInputSources(&MicrophoneSourceFilter, &source);
    if (source >= 0) {
      inputVolume_ = std::make_unique<InputVolumeControl>(source);
      drive(*inputVolume_);
    }
  }
}

void MainPanelDialog::ReleaseVolumeControls()
{
  outputVolume_.reset();
  inputVolume_.reset();
}

VolumeControl* MainPanelDialog::SliderControl(Slider slider) const
{
  return (slider == SPEAKER ? outputVolume_ : inputVolume_).get();
}

bool MainPanelDialog::SliderEnabled(Slider slider) const
{
  const VolumeControl* control = SliderControl(slider);
  return control != nullptr && control->IsAvailable();
}

// A muted speaker line keeps its knob; the microphone's mute is not asked. A knob being dragged
// stays under the pointer: the level reported after the release places it. Both tracks are
// redrawn, so a control that came or went shows as such.
void MainPanelDialog::UpdateVolumeSliders()
{
  if (outputVolume_ && outputVolume_->IsAvailable() && !outputVolume_->IsMuted() && !draggingOutput_)
    SetSliderPosition(outputVolume_->GetMinimum(), outputVolume_->GetMaximum(), outputVolume_->GetValue(), SPEAKER);
  if (inputVolume_ && inputVolume_->IsAvailable() && !draggingInput_)
    SetSliderPosition(inputVolume_->GetMinimum(), inputVolume_->GetMaximum(), inputVolume_->GetValue(), MICROPHONE);
  update(outputTrack);
  update(inputTrack);
}

// The level for the knob's place; the control reports the new level, and after the drag the
// knob shows what the mixer holds.
void MainPanelDialog::ApplySliderVolume(Slider slider)
{
  VolumeControl* control = SliderControl(slider);
  if (control == nullptr || !control->IsAvailable())
    return;
  control->SetValue(LevelForKnobOffset(control->GetMinimum(), control->GetMaximum(), KnobOffset(slider), kKnobTravel));
}

}  // namespace panel
