// The modal dialog "在线升级": a status line, a progress bar and "取消", over the update worker.
//
// When the worker reports files downloaded, the dialog tells the user the program must restart,
// starts the updater "update" from the program folder and closes; once it has closed it calls
// the close-program callback, through which the main panel closes the program by its normal
// close steps. When the updater cannot be started the program keeps running.
#pragma once

#include "update/update_worker.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace update {

inline constexpr const char* kUpdaterProgram = "update";

class UpdateDialog : public QDialog {
  Q_OBJECT

 public:
  enum { IDD = 250, IDC_STATUS = 1073, IDC_PROGRESS = 1072 };

  explicit UpdateDialog(QWidget* parent = nullptr, UpdateWorker::Options options = DefaultOptions());
  ~UpdateDialog() override;

  static UpdateWorker::Options DefaultOptions();

  // True once the updater was started and the program should close.
  bool CloseProgramRequested() const { return closeRequested_; }

  QString StatusText() const;
  int Progress() const;

 signals:
  // The status line shows a new text.
  void StatusChanged(const QString& text);
  // The updater was started and the program should close: emitted once, as the dialog ends.
  // Connect it queued, so the program closes after the dialog's own loop has returned.
  void closeProgramRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  // Every way the dialog closes ("取消", Escape, WM_CLOSE, the end of the update) stops the
  // worker first and drops the messages still on their way.
  void done(int result) override;

 private:
  class MessageSink;

  void OnUpdateProgress(WPARAM wParam, LPARAM lParam);
  void OnUpdateDone(int downloaded);
  void StopWorker();

  UpdateWorker::Options options_;
  std::unique_ptr<UpdateWorker> worker_;
  std::unique_ptr<MessageSink> sink_;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool started_ = false;
  bool closed_ = false;
  bool closeRequested_ = false;
};

}  // namespace update
