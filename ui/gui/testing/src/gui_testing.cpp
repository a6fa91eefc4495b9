// What the in-process widget tests share: an offscreen QApplication, screenshots, a box recorder.
#include "gui_testing/gui_testing.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#ifndef ORVANE_BINARY_DIR
// Without the build's definition, screenshots go to "screens" under the current directory.
#define ORVANE_BINARY_DIR "."
#endif

namespace gui_testing {

QString SaveScreenshot(QWidget* widget, const QString& name)
{
  return SaveScreenshot(widget->grab().toImage(), name);
}

QString SaveScreenshot(const QImage& picture, const QString& name)
{
  QDir dir(QStringLiteral(ORVANE_BINARY_DIR "/screens"));
  // Creates the directory and any missing parents, and succeeds when it already exists. A failed
  // save is not reported, and the path is returned either way.
  dir.mkpath(QStringLiteral("."));
  QString path = dir.filePath(name + QStringLiteral(".png"));
  picture.save(path, "PNG");
  return path;
}

MessageBoxRecorder::MessageBoxRecorder()
{
  // Queued answers are used first in, first out. Once the queue is empty, only a plain yes/no box
  // gets IDYES and every other box gets IDOK. The lambda holds this, so it must not outlive the
  // recorder.
  previous_ = gui::SetMessageBoxFunction([this](const gui::MessageBoxRequest& request) {
    boxes_.push_back(request);
    if (!answers_.empty()) {
      int answer = answers_.front();
      answers_.pop_front();
      return answer;
    }
    return (request.type & 0x0F) == gui::MB_YESNO ? gui::IDYES : gui::IDOK;
  });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
  // Puts back whatever function was installed before, so nested recorders unwind in reverse order.
  gui::SetMessageBoxFunction(std::move(previous_));
}

std::vector<QString> MessageBoxRecorder::Texts() const
{
  std::vector<QString> texts;
  for (const auto& box : boxes_)
    texts.push_back(box.text);
  return texts;
}

}  // namespace gui_testing
