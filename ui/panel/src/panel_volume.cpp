// The volume controls behind the two sliders: made when the panel opens, followed when the mixer
// changes (VolumeChangedCallback on the user-interface thread), set when the user drags a knob.
#include "panel/main_panel_dialog.h"

#include <mixer/volume_control.h>
#include <mixer/volume_slider.h>

namespace panel {

void VolumeChangedCallback(int /*value*/, void* user)
{
    static_cast<MainPanelDialog*>(user)->UpdateVolumeSliders(false);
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
    if (!outputVolume) {
        outputVolume = std::make_unique<OutputVolumeControl>();
        drive(*outputVolume);
    }
    if (!inputVolume) {
        int source = -1;
        EnumInputSources(&MicrophoneSourceFilter, &source);
        if (source >= 0) {
            inputVolume = std::make_unique<InputVolumeControl>(source);
            drive(*inputVolume);
        }
    }
}

void MainPanelDialog::ReleaseVolumeControls()
{
    outputVolume.reset();
    inputVolume.reset();
}

// A muted speaker line keeps its knob; the microphone's mute is not asked.
void MainPanelDialog::UpdateVolumeSliders(bool /*force*/)
{
    if (outputVolume && outputVolume->IsAvailable() && !outputVolume->IsMuted())
        SetSliderPosition(outputVolume->GetMinimum(), outputVolume->GetMaximum(),
                          outputVolume->GetValue(), SPEAKER);
    if (inputVolume && inputVolume->IsAvailable())
        SetSliderPosition(inputVolume->GetMinimum(), inputVolume->GetMaximum(),
                          inputVolume->GetValue(), MICROPHONE);
}

// The level for the knob's place. The knob is not redrawn here: the control reports the new
// level, and the knob follows what the mixer holds.
void MainPanelDialog::ApplySliderVolume(Slider slider)
{
    VolumeControl* control = (slider == SPEAKER ? outputVolume : inputVolume).get();
    if (control == nullptr || !control->IsAvailable())
        return;
    control->SetValue(LevelForKnobOffset(control->GetMinimum(), control->GetMaximum(),
                                         KnobOffset(slider), kKnobTravel));
}

}  // namespace panel
