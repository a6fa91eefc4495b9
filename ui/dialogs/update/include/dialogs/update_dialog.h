// The modal dialog "在线升级": a status line, a progress bar and "取消", over the update worker.
//
// When the worker reports files downloaded, the dialog tells the user the program must restart,
// starts the updater "update" from the program folder and closes; once it has closed it calls
// the close-program callback, through which the main panel closes the program by its normal
// close steps. When the updater cannot be started the program keeps running.
#pragma once

#include "update/update_worker.h"

#include <QByteArray>
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace dialogs {

inline constexpr const char* kUpdaterProgram = "update";

// The worker's reports as signals, emitted on the worker's thread; the dialog takes them with
// queued connections, on its own thread.
class UpdateProgressSignals : public QObject, public update::UpdateProgress {
  Q_OBJECT

 public:
  void StatusText(std::string gbkText) override
  {
    emit statusText(QByteArray(gbkText.data(), static_cast<qsizetype>(gbkText.size())));
  }
  void Position(int percent) override { emit position(percent); }
  void Done(int downloaded) override { emit done(downloaded); }
  void Close() override { emit closeRequested(); }

 signals:
  void statusText(QByteArray gbkText);
  void position(int percent);
  void done(int downloaded);
  void closeRequested();
};

class UpdateDialog : public QDialog {
  Q_OBJECT

 public:
  enum { IDD = 250, IDC_STATUS = 1073, IDC_PROGRESS = 1072 };

  explicit UpdateDialog(QWidget* parent = nullptr, update::UpdateWorker::Options options = DefaultOptions());
  ~UpdateDialog() override;

  static update::UpdateWorker::Options DefaultOptions();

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
  // Every way the dialog closes ("取消", Escape, the worker's close, the end of the update)
  // stops the worker first and drops the reports still on their way.
  void done(int result) override;

 private:
  void ConnectProgress();
  void OnStatusText(const QByteArray& gbkText);
  void OnUpdateDone(int downloaded);
  void StopWorker();

  update::UpdateWorker::Options options_;
  UpdateProgressSignals progressSignals_;  // outlives the worker, which is joined before
  std::unique_ptr<update::UpdateWorker> worker_;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool started_ = false;
  bool closed_ = false;
  bool closeRequested_ = false;
};

}  // namespace dialogs
