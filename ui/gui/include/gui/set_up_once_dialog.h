// SetUpOnceDialog: a modal dialog whose set-up (OnInitDialog) runs at its first exec() and may
// already end it (an automatic login, a test that finished at once): exec() then returns the
// result without showing the dialog. Later calls of exec() skip the set-up.
#pragma once

#include <QDialog>

namespace gui {

class SetUpOnceDialog : public QDialog {
 public:
  using QDialog::QDialog;

  // Runs OnInitDialog the first time, then the dialog modally unless it has ended.
  int exec() override;
  // Ends the dialog; Ended() holds from then on.
  void done(int result) override;

 protected:
  virtual void OnInitDialog() = 0;
  bool Ended() const { return ended_; }

 private:
  bool initialised_ = false;
  bool ended_ = false;
};

}  // namespace gui
