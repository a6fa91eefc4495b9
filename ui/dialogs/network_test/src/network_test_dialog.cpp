// The network-test dialog "测试网络环境": the library's network test run off the UI thread.
#include "dialogs/network_test_dialog.h"

#include <string>

#include <kestrova/kestrova.h>

#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include "gui/app_values.h"
#include "gui/dialog_layout.h"
#include "gui/message_box.h"
#include "gui/window_frame.h"

namespace dialogs {
namespace {

// Template 219: "宋体" 10 points, 187 x 50 dialog units.
constexpr int kTemplateWidth = 187;
// With kTemplateWidth, sizes the dialog through the font's base units in the constructor.
constexpr int kTemplateHeight = 50;

// The InitAgent failure's text, by result.
QString InitAgentErrorText(int result)
{
  // Turns a negative InitAgent result into the box text; any code not listed reads "不知错误".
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

}  // namespace

// An empty `test` falls back to the library's NetworkEnvTest.
NetworkTestDialog::NetworkTestDialog(QWidget* parent, NetworkTest test)
    : SetUpOnceDialog(parent, gui::FixedFrameFlags(gui::TitleButtons::kNone)),
      test_(test ? std::move(test) : NetworkTest([] { return NetworkEnvTest(); }))
{
  QFont font = gui::DialogFont();
  font.setPointSize(10);
  setFont(font);
  setWindowTitle(QStringLiteral("测试网络环境"));
  // Fixed size: the template rectangle converted from dialog units with the 10-point font's base
  // units.
  setFixedSize(gui::DialogRect(gui::BaseUnitsOf(font), 0, 0, kTemplateWidth, kTemplateHeight).size());

  auto* message = new QLabel(QStringLiteral("正在测试您的网络环境，可能需要一段时间！"), this);
  gui::PlaceControl(message, 7, 14, 157, 8);
  dotsLabel_ = new QLabel(this);
  // Tests find the label by this name.
  dotsLabel_->setObjectName(QStringLiteral("dots"));  // control 1061
  gui::PlaceControl(dotsLabel_, 10, 30, 167, 8);

  // Not started here; OnInitDialog starts it together with the worker.
  dotsTimer_ = new QTimer(this);
  dotsTimer_->setInterval(kDotsPeriodMs);
  connect(dotsTimer_, &QTimer::timeout, this, &NetworkTestDialog::TickDots);
}

NetworkTestDialog::~NetworkTestDialog() = default;

void NetworkTestDialog::done(int result)
{
  // During the set-up the end is only noted, the latest one winning; OnAgentSetUp ends the dialog
  // with it once the set-up reports.
  if (settingUpAgent_) {
    endAfterSetUp_ = result;
    return;
  }
  dotsTimer_->stop();
  SetUpOnceDialog::done(result);
}

QString NetworkTestDialog::DotsText() const
{
  return dots_;
}

void NetworkTestDialog::keyPressEvent(QKeyEvent* event)
{
  // Enter ends the dialog as Esc does (a dialog without buttons takes both as its ending).
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // accept() goes through done(), so Enter is deferred during the set-up too.
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void NetworkTestDialog::OnInitDialog()
{
  // The verdict comes back to OnTestDone on the UI thread.
  background_.Run<int>(test_, [this](int verdict) { OnTestDone(verdict); });
  dotsTimer_->start();
}

void NetworkTestDialog::TickDots()
{
  // After kMaxDots the count resets to 0 and the row to one dot: ticks 1 to 35 give 35 dots, tick
  // 36 gives one, and later rows reach 36 dots because the count restarts at 0.
  if (++dotCount_ > kMaxDots) {
    dotCount_ = 0;
    dots_.clear();
  }
  dots_ += QLatin1Char('.');
  dotsLabel_->setText(dots_);
}

void NetworkTestDialog::OnTestDone(int verdict)
{
  // The dialog already ended: the verdict is dropped and no agent is set up.
  if (Ended())
    return;
  // A full row stands for the finished test.
  dots_ = QString(kMaxDots, QLatin1Char('.'));
  dotsLabel_->setText(dots_);
  if (!startup::VerdictNeedsAgent(verdict)) {
    CloseSoon();
    return;
  }
  // Set before the worker starts, so any end asked for from now on waits in done().
  settingUpAgent_ = true;
  background_.Run<startup::AgentSetUp>([address = gui::NatTestAddress] { return startup::SetUpAgent(address); },
                                       [this](startup::AgentSetUp setUp) { OnAgentSetUp(setUp); });
}

void NetworkTestDialog::OnAgentSetUp(const startup::AgentSetUp& setUp)
{
  settingUpAgent_ = false;
  if (setUp.AgentCalled())
    emit agentStarted();  // OpenAgent was called: the agent counts as running
  if (endAfterSetUp_) {
    // The user (or a termination signal) has moved on already: no box, end as asked.
    done(*endAfterSetUp_);
    return;
  }
  // A negative initResult means InitAgent failed; otherwise openResult is checked.
  if (setUp.initResult < 0)
    gui::ShowMessageBox(
        this, QStringLiteral("\r\n    ") + InitAgentErrorText(setUp.initResult) + QStringLiteral("              \r\n"),
        QStringLiteral("初始化跨网关代理错误"));
  else if (*setUp.openResult < 0)
    gui::ShowMessageBox(this, QStringLiteral("Error in Open Agent"), QStringLiteral("错误"));
  // With a box or without, the dialog closes after the pause.
  CloseSoon();
}

void NetworkTestDialog::CloseSoon()
{
  dotsTimer_->stop();
  QTimer::singleShot(kClosePauseMs, this, [this] {
    // Esc, Enter or a close request during the pause may already have ended it.
    if (!Ended())
      done(QDialog::Accepted);
  });
}

}  // namespace dialogs
