// A dialog set up at its first exec(), which the set-up may already end.
#include "gui/set_up_once_dialog.h"

namespace gui {

int SetUpOnceDialog::exec()
{
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  if (ended_)
    return result();
  return QDialog::exec();
}

void SetUpOnceDialog::done(int result)
{
  ended_ = true;
  QDialog::done(result);
}

}  // namespace gui
