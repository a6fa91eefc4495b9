// The modal dialog "在线升级": a status line, a progress bar and "取消" over the update worker.
#include "dialogs/update_dialog.h"

#include "gui/dialog_layout.h"
#include "gui/gbk_validator.h"
#include "gui/message_box.h"
#include "gui/window_frame.h"
#include "platform/process.h"

#include <ptlib/plog.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace dialogs {

namespace {

constexpr int kTemplateWidth = 187;
constexpr int kTemplateHeight = 58;
constexpr int kFontPoints = 10;

const char* const kTextNoUpdate = "    没有新的版本发布，不需要更新!";
const char* const kTextRestart = "    需要重新启动该程序来完成自动更新!";
const char* const kTextNoUpdater = "    不能运行更新程序 update!";
const char* const kCaptionUpdate = "自动更新";
const char* const kCaptionError = "错误";

}  // namespace

update::UpdateWorker::Options UpdateDialog::DefaultOptions()
{
  update::UpdateWorker::Options options;
  options.settings = update::ReadUpdateSettings();
  return options;
}

// The worker is built from options_ after the move, which relies on options_ being declared before
// worker_; progressSignals_ is also declared before worker_, so it is destroyed after the worker.
// With TitleButtons::kNone the frame has no close box, matching the window-frames test that
// expects no boxes for this dialog.
UpdateDialog::UpdateDialog(QWidget* parent, update::UpdateWorker::Options options)
    : QDialog(parent, gui::FixedFrameFlags(gui::TitleButtons::kNone)),
      options_(std::move(options)),
      worker_(std::make_unique<update::UpdateWorker>(options_))
{
  setWindowTitle(QStringLiteral("在线升级"));
  setModal(true);
  QFont font = gui::DialogFont();
  font.setPointSize(kFontPoints);
  setFont(font);
  // setFixedSize makes the minimum and maximum sizes equal, which the window manager reads as a
  // window that cannot be resized or maximised.
  setFixedSize(gui::DialogRect(gui::BaseUnitsOf(font), 0, 0, kTemplateWidth, kTemplateHeight).size());

  status_ = new QLabel(QStringLiteral("当前状态"), this);
  status_->setObjectName(QStringLiteral("status%1").arg(IDC_STATUS));
  gui::PlaceControl(status_, 7, 7, 173, 8);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progress%1").arg(IDC_PROGRESS));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  gui::PlaceControl(progress_, 7, 20, 173, 14);

  cancel_ = new QPushButton(QStringLiteral("取消"), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  cancel_->setAutoDefault(false);
  gui::PlaceControl(cancel_, 142, 40, 38, 14);
  // "取消" goes through reject and so through done, which cancels and joins the worker before the
  // dialog hides.
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

UpdateDialog::~UpdateDialog()
{
  // Stops the worker even when the dialog is destroyed without done having run, so its thread has
  // ended before the members it reports through are torn down.
  StopWorker();
}

QString UpdateDialog::StatusText() const
{
  return status_->text();
}

int UpdateDialog::Progress() const
{
  return progress_->value();
}

void UpdateDialog::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  // started_ keeps a later show from starting the worker a second time; the connections are made
  // before Start so that no early report is missed.
  if (!started_) {
    started_ = true;
    ConnectProgress();
    worker_->Start(progressSignals_);
  }
}

void UpdateDialog::StopWorker()
{
  // Cancel comes before Join, because Join alone would wait for the whole download to finish.
  worker_->Cancel();
  worker_->Join();
}

void UpdateDialog::done(int result)
{
  // A later call, such as the queued reject after the worker's own close, only passes through to
  // QDialog; the clean-up and the close request happen once.
  if (closed_) {
    QDialog::done(result);
    return;
  }
  closed_ = true;
  // Disconnecting stops further reports reaching the dialog; any already queued are dropped by the
  // closed_ checks in the slots.
  progressSignals_.disconnect(this);
  StopWorker();
  QDialog::done(result);
  // Emitted only after QDialog::done has hidden the dialog, so a queued receiver sees it closed.
  if (closeRequested_)
    emit closeProgramRequested();
}

void UpdateDialog::ConnectProgress()
{
  // Queued: the signals come from the worker's thread. A report still queued when the dialog
  // closes is dropped (closed_).
  const auto queued = Qt::QueuedConnection;
  connect(&progressSignals_, &UpdateProgressSignals::statusText, this, &UpdateDialog::OnStatusText, queued);
  connect(
      &progressSignals_, &UpdateProgressSignals::position, this,
      [this](int percent) {
        if (!closed_)
          progress_->setValue(percent);
      },
      queued);
  connect(
      &progressSignals_, &UpdateProgressSignals::done, this,
      [this](int downloaded) {
        if (!closed_)
          OnUpdateDone(downloaded);
      },
      queued);
  // The worker's own close also goes through reject, and so through the same clean-up in done.
  connect(&progressSignals_, &UpdateProgressSignals::closeRequested, this, &UpdateDialog::reject, queued);
}

void UpdateDialog::OnStatusText(const QByteArray& gbkText)
{
  if (closed_)
    return;
  // The worker reports text as GBK bytes; it is converted once, and the same QString is shown and
  // passed on through StatusChanged.
  QString text = gui::FromGbk(gbkText.toStdString());
  status_->setText(text);
  emit StatusChanged(text);
}

void UpdateDialog::OnUpdateDone(int downloaded)
{
  // A count of zero or less means nothing was fetched, so the user is told no update is needed and
  // the updater is not started.
  if (downloaded <= 0) {
    gui::ShowMessageBox(this, QString::fromUtf8(kTextNoUpdate), QString::fromUtf8(kCaptionUpdate));
  } else {
    gui::ShowMessageBox(this, QString::fromUtf8(kTextRestart), QString::fromUtf8(kCaptionUpdate));
    const std::string& folder = options_.settings.programFolder;
    std::string error;
    // The path is the folder and the name joined with no separator added, so programFolder must
    // already end in one; the folder is also the updater's working directory.
    if (StartDetachedProcess({folder + kUpdaterProgram}, folder, &error)) {
      // Only a successful start sets closeRequested_, which makes done emit closeProgramRequested.
      closeRequested_ = true;
    } else {
      PLog::Write(PLogLevel::Warning, "update: %s", error.c_str());
      gui::ShowMessageBox(this, QString::fromUtf8(kTextNoUpdater), QString::fromUtf8(kCaptionError),
                          gui::MB_OK | gui::MB_ICONERROR);
    }
  }
  // Queued, so the dialog closes after this slot has returned rather than from inside the worker's
  // report.
  QMetaObject::invokeMethod(this, &UpdateDialog::reject, Qt::QueuedConnection);
}

}  // namespace dialogs
