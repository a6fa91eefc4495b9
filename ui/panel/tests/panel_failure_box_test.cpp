// The box of a failed registration as the user sees it over the panel, one for each cause: its
// text names the cause (only a refusal for security speaks of the password), its icon, and its
// place over the panel; each box is written with the panel behind it to <build>/screens.
#include "panel_test_support.h"

#include "gui_testing/gui_testing.h"
#include "gui_testing/wait_for.h"

#include <engine/phone_events.h>

#include <QMessageBox>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

using namespace panel;
using panel_test::ManualClock;
using panel_test::PumpUntil;

// An endpoint that takes every request and answers none: the test reports the engine's answer.
class SilentEndpoint : public CallEndpoint {
 public:
  void Attach(std::shared_ptr<PhoneEvents>, std::shared_ptr<VideoSink>, std::shared_ptr<VideoSink>) override {}
  void Register(const EndpointParams&) override {}
  void ApplySettings(const EndpointParams&) override {}
  void MakeCall(const std::string&) override {}
  void Answer(const std::string&) override {}
  void HangUp(const std::string&) override {}
  void SendUserInput(const std::string&) override {}
  void SetVideoEnabled(bool) override {}
  void Close(std::chrono::milliseconds) override {}
};

// What a shown box was, read while it was on the screen.
struct ShownBox {
  QWidget* parent = nullptr;
  QString text;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QRect frame;
  QImage picture;  // the box with the panel behind it
};

// The screen under the panel and the box, each window drawn where it lies (the offscreen
// platform keeps every window's picture apart), the panel in its shape.
QImage PanelWithBox(MainPanelDialog& panel, QMessageBox& box)
{
  const QRect panelFrame = panel.frameGeometry();
  const QRect area = panelFrame.united(box.frameGeometry()).adjusted(-8, -8, 8, 8);
  QImage picture(area.size(), QImage::Format_RGB32);
  picture.fill(QColor(0x3a, 0x6e, 0xa5));  // the desktop
  QPainter painter(&picture);
  const QPoint panelAt = panel.geometry().topLeft() - area.topLeft();
  if (!panel.mask().isEmpty())
    painter.setClipRegion(panel.mask().translated(panelAt));
  painter.drawPixmap(panelAt, panel.grab());
  painter.setClipping(false);
  painter.drawPixmap(box.geometry().topLeft() - area.topLeft(), box.grab());
  painter.end();
  return picture;
}

class PanelFailureBox : public testing::Test {
 protected:
  PanelFailureBox()
  {
    session_.gatekeeper = "127.0.0.7";
    session_.number = "8001";
    folder_.WriteConfig("PhoneNumberCount=1\nPhoneNumber0=8001\n");
  }

  // A panel whose endpoint registers and never answers.
  static PanelServices Services(ManualClock& clock)
  {
    PanelServices services;
    services.now = [&clock] { return clock.now; };
    services.makeCallEndpoint = [] { return std::make_unique<SilentEndpoint>(); };
    return services;
  }

  panel_test::ProgramFolder folder_;
  panel_test::NoSoundCard noSoundCard_;
  ManualClock clock_;
  gui::Session session_;
};

TEST_F(PanelFailureBox, EachCauseShowsItsBoxOverThePanel)
{
  const auto failure = [](RegisterFailure::Cause cause, std::string gatekeeper = "127.0.0.7", unsigned reason = 6,
                          int port = -1) {
    RegisterFailure f{cause, std::move(gatekeeper)};
    f.rejectReason = reason;
    f.port = port;
    return f;
  };
  const struct {
    const char* name;  // the screenshot's name
    RegisterFailure failure;
    const char* names;  // UTF-8: what the text must say of the cause
    QMessageBox::Icon icon;
    bool password;  // whether the text may speak of the password
  } cases[] = {
      {"register_failed_no_answer", failure(RegisterFailure::NoAnswer), "网守 127.0.0.7 没有应答，注册失败。",
       QMessageBox::Warning, false},
      {"register_failed_no_answer_discovered", failure(RegisterFailure::NoAnswer, ""),
       "网守 (自动查找) 没有应答，注册失败。", QMessageBox::Warning, false},
      {"register_failed_security", failure(RegisterFailure::SecurityDenied),
       "注册网守失败，请检查您的用户名和密码是否正确！", QMessageBox::Information, true},
      {"register_failed_rejected", failure(RegisterFailure::Rejected, "127.0.0.7", 4),
       "网守 127.0.0.7 拒绝注册：号码已被其他终端注册。", QMessageBox::Information, false},
      {"register_failed_rejected_undefined", failure(RegisterFailure::Rejected), "网守 127.0.0.7 拒绝注册：",
       QMessageBox::Information, false},
      {"register_failed_port_busy", failure(RegisterFailure::PortUnavailable, "127.0.0.7", 6, 1720),
       "呼叫端口 1720 (TCP) 已被占用", QMessageBox::Warning, false},
      // Nothing was asked of the gatekeeper: the box is string 104's, as for a refusal.
      {"register_failed_sound_device", failure(RegisterFailure::SetupRefused),
       "注册网守失败，请检查您的用户名和密码是否正确！", QMessageBox::Information, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainPanelDialog panel(session_, nullptr, Services(clock_));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, gui_testing::kPatienceMs));

    // Every box is the real one, shown and pictured while it is open, then answered.
    std::optional<ShownBox> shown;
    gui::ScopedMessageBoxFunction boxes([&](const gui::MessageBoxRequest& request) {
      const std::unique_ptr<QMessageBox> box = gui::MakeMessageBox(request);
      box->show();
      if (!QTest::qWaitForWindowExposed(box.get(), gui_testing::kPatienceMs))
        ADD_FAILURE() << "the box never showed";
      shown = ShownBox{request.parent, box->text(),          box->windowTitle(),
                       box->icon(),    box->frameGeometry(), PanelWithBox(panel, *box)};
      gui_testing::SaveScreenshot(shown->picture, QString::fromUtf8(c.name));
      box->close();
      return gui::IDOK;
    });

    panel.Controller().OnStartupTick();  // the endpoint made, the registration asked
    ASSERT_EQ(panel.Controller().State(), PANEL_REGISTERING);
    panel.EngineEvents()->Receiver()->OnRegisterFailed(c.failure);
    ASSERT_TRUE(PumpUntil([&] { return shown.has_value(); })) << "no box";

    EXPECT_EQ(shown->parent, &panel);
    EXPECT_EQ(shown->text, RegisterFailureMessage(c.failure).text) << "the controller's text";
    EXPECT_TRUE(shown->text.contains(QString::fromUtf8(c.names))) << shown->text.toStdString();
    EXPECT_EQ(shown->text.contains(QStringLiteral("密码")), c.password) << shown->text.toStdString();
    EXPECT_EQ(shown->caption, QStringLiteral("Orvane"));
    EXPECT_EQ(shown->icon, c.icon);
    // Centred over the panel, at the size it shows with (the platform may add a frame's few
    // pixels to the place it was given).
    const QRect panelFrame = panel.frameGeometry();
    const QPoint off = shown->frame.center() - panelFrame.center();
    EXPECT_LE(std::abs(off.x()), 4) << "box at " << shown->frame.x() << "," << shown->frame.y();
    EXPECT_LE(std::abs(off.y()), 4) << "box at " << shown->frame.x() << "," << shown->frame.y();
    EXPECT_TRUE(shown->frame.contains(panelFrame.center()));
    EXPECT_EQ(panel.Controller().State(), PANEL_OFFLINE) << "offline behind the box";
    EXPECT_EQ(panel.Controller().StatusText(), QStringLiteral("注册网守失败"));
  }
}

}  // namespace
