#include "dialogs/update_dialog.h"

#include "gui/dialog_layout.h"
#include "gui/gbk_validator.h"
#include "gui/message_box.h"
#include "platform/process.h"
#include "platform/qt_message_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cstdio>

namespace update {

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

// Receives the worker's messages on the UI thread.
class UpdateDialog::MessageSink final : public QtMessageWindow {
 public:
  explicit MessageSink(UpdateDialog& dialog) : dialog_(dialog) {}

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
  {
    if (message == WM_UPDATE_PROGRESS)
      dialog_.OnUpdateProgress(wParam, lParam);
    else if (message == WM_CLOSE)
      dialog_.reject();
    return 0;
  }

 private:
  UpdateDialog& dialog_;
};

UpdateWorker::Options UpdateDialog::DefaultOptions()
{
  UpdateWorker::Options options;
  options.settings = ReadUpdateSettings();
  return options;
}

UpdateDialog::UpdateDialog(QWidget* parent, UpdateWorker::Options options)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      options_(std::move(options)),
      worker_(std::make_unique<UpdateWorker>(options_)),
      sink_(std::make_unique<MessageSink>(*this))
{
  setWindowTitle(QStringLiteral("在线升级"));
  setModal(true);
  QFont font = gui::DialogFont();
  font.setPointSize(kFontPoints);
  setFont(font);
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
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

UpdateDialog::~UpdateDialog()
{
  StopWorker();
  sink_.reset();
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
  if (!started_) {
    started_ = true;
    worker_->Start(sink_->GetSafeHwnd());
  }
}

void UpdateDialog::StopWorker()
{
  worker_->Cancel();
  worker_->Join();
}

void UpdateDialog::done(int result)
{
  if (closed_) {
    QDialog::done(result);
    return;
  }
  closed_ = true;
  sink_->DestroyWindow();
  StopWorker();
  QDialog::done(result);
  if (closeRequested_)
    emit closeProgramRequested();
}

void UpdateDialog::OnUpdateProgress(WPARAM wParam, LPARAM lParam)
{
  if (closed_)
    return;
  switch (wParam) {
    case UPDATE_STATUS_TEXT: {
      QString text = gui::FromGbk(reinterpret_cast<const char*>(lParam));
      status_->setText(text);
      emit StatusChanged(text);
      break;
    }
    case UPDATE_PROGRESS_POS:
      progress_->setValue(static_cast<int>(lParam));
      break;
    case UPDATE_DONE:
      OnUpdateDone(static_cast<int>(lParam));
      break;
    default:
      break;
  }
}

void UpdateDialog::OnUpdateDone(int downloaded)
{
  if (downloaded <= 0) {
    gui::ShowMessageBox(this, QString::fromUtf8(kTextNoUpdate), QString::fromUtf8(kCaptionUpdate));
  } else {
    gui::ShowMessageBox(this, QString::fromUtf8(kTextRestart), QString::fromUtf8(kCaptionUpdate));
    const std::string& folder = options_.settings.programFolder;
    std::string error;
    if (StartDetachedProcess({folder + kUpdaterProgram}, folder, &error)) {
      closeRequested_ = true;
    } else {
      std::fprintf(stderr, "update: %s\n", error.c_str());
      gui::ShowMessageBox(this, QString::fromUtf8(kTextNoUpdater), QString::fromUtf8(kCaptionError),
                          gui::MB_OK | gui::MB_ICONERROR);
    }
  }
  PostMessage(sink_->GetSafeHwnd(), WM_CLOSE, 0, 0);
}

}  // namespace update
