// The about box: the panel's icon, the program's name and version, and "确定".
#pragma once

#include <QDialog>

namespace dialogs {

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace dialogs
