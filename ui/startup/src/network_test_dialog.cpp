#include "startup/network_test_dialog.h"

#include "gui/app_values.h"
#include "gui/dialog_layout.h"
#include "gui/message_box.h"
#include "platform/program_folder.h"
#include "platform/qt_message_window.h"

#include <kestrova/kestrova.h>
#include <ptlib/plog.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unistd.h>

namespace startup {
namespace {

// Template 219: "宋体" 10 points, 187 x 50 dialog units.
constexpr int kTemplateWidth = 187;
constexpr int kTemplateHeight = 50;

// The InitAgent failure's text, by result.
QString InitAgentErrorText(int result)
{
  switch (result) {
    case AGENT_ERROR_SERVER:
      return QStringLiteral("服务器错误");
    case AGENT_ERROR_SOCKET:
      return QStringLiteral("Socket初始化错误");
    case AGENT_ERROR_WINSOCK_VERSION:
      return QStringLiteral("Winsock版本错误");
    case AGENT_ERROR_NO_MEMORY:
      return QStringLiteral("内存不足");
    default:
      return QStringLiteral("不知错误");
  }
}

bool VerdictNeedsAgent(int verdict)
{
  return verdict == NETENV_NAT || verdict == NETENV_NAT_LOSSY || verdict == NETENV_INBOUND_BLOCKED;
}

// Never destroyed: a worker left running when the program ends may still count down.
std::atomic<int>& RunningTests()
{
  static auto* running = new std::atomic<int>(0);
  return *running;
}

}  // namespace

// What the worker and the dialog share: whether the worker has finished. The worker holds its
// own reference, so this outlives the dialog when the worker does.
struct NetworkTestDialog::WorkerState {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
};

// The window the worker posts to and the dots timer ticks on; hands both to the dialog.
class NetworkTestDialog::MessageSink : public QtMessageWindow {
 public:
  explicit MessageSink(NetworkTestDialog& dialog) : dialog_(dialog) {}

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override
  {
    switch (message) {
      case WM_TIMER:
        if (wParam == kDotsTimer)
          dialog_.OnTimer();
        break;
      case WM_NETTEST_DONE:
        dialog_.OnTestDone(static_cast<int>(static_cast<LPARAM>(wParam)));
        break;
      case WM_CLOSE:
        dialog_.OnClose();
        break;
      default:
        break;
    }
    return 0;
  }

 private:
  NetworkTestDialog& dialog_;
};

NetworkTestDialog::NetworkTestDialog(QWidget* parent, NetworkTest test)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      test_(test ? std::move(test) : NetworkTest([] { return NetworkEnvTest(); })),
      sink_(std::make_unique<MessageSink>(*this))
{
  gui::AgentReady = 0;

  QFont font = gui::DialogFont();
  font.setPointSize(10);
  setFont(font);
  setWindowTitle(QStringLiteral("测试网络环境"));
  setFixedSize(gui::DialogRect(gui::BaseUnitsOf(font), 0, 0, kTemplateWidth, kTemplateHeight).size());

  auto* message = new QLabel(QStringLiteral("正在测试您的网络环境，可能需要一段时间！"), this);
  gui::PlaceControl(message, 7, 14, 157, 8);
  dotsLabel_ = new QLabel(this);
  dotsLabel_->setObjectName(QStringLiteral("dots"));  // control 1061
  gui::PlaceControl(dotsLabel_, 10, 30, 167, 8);
}

NetworkTestDialog::~NetworkTestDialog()
{
  sink_.reset();
  if (!workerThread_.joinable())
    return;
  bool done;
  {
    std::lock_guard<std::mutex> lock(worker_->mutex);
    done = worker_->done;
  }
  if (done)
    workerThread_.join();
  else
    workerThread_.detach();  // it posts to a dead handle and ends by itself
}

int NetworkTestDialog::exec()
{
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  if (ended_)
    return result();
  return QDialog::exec();
}

void NetworkTestDialog::done(int result)
{
  ended_ = true;
  if (sink_)
    sink_->DestroyWindow();  // no verdict, tick or close after this
  QDialog::done(result);
}

QString NetworkTestDialog::DotsText() const
{
  return dots_;
}

HWND NetworkTestDialog::GetSafeHwnd() const
{
  return sink_ ? sink_->GetSafeHwnd() : nullptr;
}

int NetworkTestDialog::RunningNetworkTests()
{
  return RunningTests().load();
}

void NetworkTestDialog::keyPressEvent(QKeyEvent* event)
{
  // Enter ends the dialog as Esc does (a dialog without buttons takes both as its ending).
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void NetworkTestDialog::closeEvent(QCloseEvent* event)
{
  // No close box: the dialog closes itself once the test is done.
  event->ignore();
}

void NetworkTestDialog::OnInitDialog()
{
  worker_ = std::make_shared<WorkerState>();
  ++RunningTests();
  workerThread_ = std::thread([hwnd = sink_->GetSafeHwnd(), test = test_, state = worker_] {
    const int verdict = test();
    PostMessage(hwnd, WM_NETTEST_DONE, static_cast<WPARAM>(verdict), 0);
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->done = true;
    }
    state->finished.notify_all();
    --RunningTests();
  });
  sink_->SetTimer(kDotsTimer, kDotsPeriodMs);
}

void NetworkTestDialog::OnTimer()
{
  if (++dotCount_ > kMaxDots) {
    dotCount_ = 0;
    dots_.clear();
  }
  dots_ += QLatin1Char('.');
  dotsLabel_->setText(dots_);
}

void NetworkTestDialog::OnTestDone(int verdict)
{
  dots_ = QString(kMaxDots, QLatin1Char('.'));
  dotsLabel_->setText(dots_);
  WaitForWorker(kWorkerWaitMs);
  if (VerdictNeedsAgent(verdict))
    SetUpAgent();
  if (sink_)
    PostMessage(sink_->GetSafeHwnd(), WM_CLOSE, 0, 0);
}

void NetworkTestDialog::WaitForWorker(int timeoutMs)
{
  bool done;
  {
    std::unique_lock<std::mutex> lock(worker_->mutex);
    done = worker_->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return worker_->done; });
  }
  if (done && workerThread_.joinable())
    workerThread_.join();
}

void NetworkTestDialog::SetUpAgent()
{
  // The agent's configuration file is written beside the program, and the agent is started
  // from there.
  const std::string folder = GetProgramFolder();
  if (!folder.empty() && ::chdir(folder.c_str()) != 0)
    PLog::Write(PLogLevel::Warning, "orvane: cannot enter the program folder %s", folder.c_str());

  char upgradeInfo[512] = "";
  const int result = InitAgent(gui::NatTestAddress.c_str(), AGENT_SERVER_PORT, AGENT_CLIENT_VERSION, "", upgradeInfo);
  if (result < 0) {
    gui::ShowMessageBox(this,
                        QStringLiteral("\r\n    ") + InitAgentErrorText(result) + QStringLiteral("              \r\n"),
                        QStringLiteral("初始化跨网关代理错误"));
    return;
  }
  if (OpenAgent() < 0)
    gui::ShowMessageBox(this, QStringLiteral("Error in Open Agent"), QStringLiteral("错误"));
  else
    QThread::msleep(kAgentStartPauseMs);
  gui::AgentReady = 1;  // OpenAgent was called: the agent counts as running
}

void NetworkTestDialog::OnClose()
{
  sink_->KillTimer(kDotsTimer);
  QThread::msleep(kClosePauseMs);
  done(QDialog::Accepted);
}

}  // namespace startup
