// What the in-process widget tests share: a QApplication on the offscreen platform (the test
// main makes it), screenshots written into the build tree, and a recorder that reads and answers
// every message box.
#pragma once

#include "gui/message_box.h"

#include <QString>

#include <deque>
#include <vector>

class QImage;
class QWidget;

namespace gui_testing {

// Grabs the widget as shown and writes <build tree>/screens/<name>.png; returns the path.
QString SaveScreenshot(QWidget* widget, const QString& name);
// Writes a picture the test composed (several windows as they lie on the screen) the same way.
QString SaveScreenshot(const QImage& picture, const QString& name);

// Replaces the message boxes while it lives: each box is recorded and answered with the next
// queued answer (IDOK, or IDYES for a yes/no box, once the queue is empty).
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();

  void Answer(int answer) { answers_.push_back(answer); }
  const std::vector<gui::MessageBoxRequest>& Boxes() const { return boxes_; }
  // The texts shown, in order.
  std::vector<QString> Texts() const;
  void Clear() { boxes_.clear(); }

 private:
  std::vector<gui::MessageBoxRequest> boxes_;
  std::deque<int> answers_;
  gui::MessageBoxFunction previous_;
};

}  // namespace gui_testing
