// The volume controls behind the two sliders: made when the panel opens, followed when the mixer
// changes, set when the user drags a knob.
#include "panel/main_panel_dialog.h"

namespace panel {

void MainPanelDialog::CreateVolumeControls() {}

void MainPanelDialog::ReleaseVolumeControls() {}

void MainPanelDialog::UpdateVolumeSliders(bool) {}

void MainPanelDialog::ApplySliderVolume(Slider) {}

}  // namespace panel
