// What the panel draws, pixel by pixel against the artwork: the status area and its blinking
// icons, the call clock (also past ten hours), the sliders; the slider table and dragging.
#include "panel_test_support.h"

#include "gui_testing/gui_testing.h"

#include <resources/resources.h>

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace panel;
using panel_test::ManualClock;
using panel_test::OfflineServices;
using panel_test::PaintedKnob;
using panel_test::PostState;

// Converts to RGB32 so a grab of the panel and a bitmap loaded from resources are compared in one
// pixel format.
QImage Rgb(const QImage& image)
{
  return image.convertToFormat(QImage::Format_RGB32);
}

class PanelPainting : public testing::Test {
 protected:
  // The panel must be shown before grab() renders what it paints.
  void SetUp() override { panel_.show(); }
  // Grabs anew on every call, so a read after a state change or tick sees the current painting.
  QImage Screen() { return Rgb(panel_.grab().toImage()); }
  QImage Part(const QRect& rect) { return Screen().copy(rect); }
  static QImage Bitmap(int id) { return Rgb(resources::LoadBitmap(id)); }
  // Treats the bitmap as a strip of equal cells laid left to right: index 2 with width 13 copies x
  // 26 to 38.
  static QImage Cell(int id, int index, int width, int height)
  {
    return Bitmap(id).copy(index * width, 0, width, height);
  }
  // A part of the status area as the panel paints it (rect inside the area).
  QImage StatusPart(const QRect& rect) { return Part(MainPanelDialog::statusRect).copy(rect); }
  // `count` ticks of one of the controller's timers.
  void Ticks(void (CallController::*tick)(), int count)
  {
    for (int i = 0; i < count; ++i)
      (panel_.Controller().*tick)();
    panel_test::Pump();
  }
  // Seconds of the call clock.
  void ClockTicks(int count)
  {
    for (int i = 0; i < count; ++i)
      panel_test::CallOf(panel_.Controller()).OnClockTick();
    panel_test::Pump();
  }

  panel_test::ProgramFolder folder_;
  panel_test::NoSoundCard noSoundCard_;
  ManualClock clock_;
  gui::Session session_;
  // Declared last because members are built in declaration order: it takes session_ and services
  // made from clock_, and needs the folder and sound-card setup in place first.
  MainPanelDialog panel_{session_, nullptr, OfflineServices(clock_)};
};

TEST_F(PanelPainting, OfflineAndRegisteringShowTheirStringsOnTheStatusBackground)
{
  // Each state's status text must equal the string resource paired with it, and the area shows no
  // picture, only background and white text.
  for (auto [state, id] : {std::pair{PANEL_REGISTERING, 107}, std::pair{PANEL_OFFLINE, 105}}) {
    PostState(panel_, state);
    EXPECT_EQ(panel_.Controller().StatusText(), resources::LoadString(id));
    const QImage status = Part(MainPanelDialog::statusRect);
    const QImage background = Bitmap(233);
    // A left strip equal to the background bitmap shows that no icon was drawn there.
    EXPECT_EQ(status.copy(0, 0, 4, 32), background.copy(0, 0, 4, 32)) << "no picture";
    int white = 0;
    for (int y = 0; y < status.height(); ++y)
      for (int x = 0; x < status.width(); ++x)
        white += status.pixel(x, y) == qRgb(255, 255, 255);
    // More than 20 pure white pixels is taken as the text being drawn.
    EXPECT_GT(white, 20) << "the text in white";
  }
  gui_testing::SaveScreenshot(&panel_, QStringLiteral("panel_offline_offscreen"));
}

TEST_F(PanelPainting, IdleShowsItsPictureOnlyWhileNothingIsTyped)
{
  // The idle picture sits at (2,9), 21 by 17, while nothing is typed; one digit replaces it with
  // the number.
  PostState(panel_, PANEL_IDLE);
  EXPECT_EQ(StatusPart(QRect(2, 9, 21, 17)), Bitmap(235));
  panel_.Button(IDC_DIGIT_5)->click();
  EXPECT_NE(StatusPart(QRect(2, 9, 21, 17)), Bitmap(235));
  // The leftmost 60 columns still match the background, so the typed text does not start at the
  // left edge.
  EXPECT_EQ(StatusPart(QRect(0, 0, 60, 32)), Bitmap(233).copy(0, 0, 60, 32)) << "text centred";
  // Deleting the digit brings the idle picture back before the screenshot.
  panel_.Button(IDC_DELETE_DIGIT)->click();
  gui_testing::SaveScreenshot(&panel_, QStringLiteral("panel_idle_offscreen"));
}

TEST_F(PanelPainting, CallStatesBlinkTheirIconsOneStepPerCallingTick)
{
  struct Case {
    PanelState state;
    int icons;
  } cases[] = {{PANEL_CALLING, 238}, {PANEL_RINGING, 237}, {PANEL_IN_CALL, 240}};
  for (const Case& c : cases) {
    // Going through idle first makes each call state start anew rather than carry over the
    // previous case's blink step.
    PostState(panel_, PANEL_IDLE);
    PostState(panel_, c.state);
    const QImage first = StatusPart(QRect(2, 9, 16, 16));
    // Recomposing must not advance the blink; only OnCallingTick does.
    panel_.UpdateButtons();  // composes the status area again: no step
    EXPECT_EQ(StatusPart(QRect(2, 9, 16, 16)), first) << c.state;
    Ticks(&CallController::OnCallingTick, 1);
    const QImage second = StatusPart(QRect(2, 9, 16, 16));
    Ticks(&CallController::OnCallingTick, 1);
    const QImage third = StatusPart(QRect(2, 9, 16, 16));
    const QImage cell0 = Cell(c.icons, 0, 16, 16);
    const QImage cell1 = Cell(c.icons, 1, 16, 16);
    // Either cell may come first, but one tick must switch to the other and a second tick must
    // return to the first.
    EXPECT_TRUE((first == cell0 && second == cell1) || (first == cell1 && second == cell0)) << c.state;
    EXPECT_EQ(third, first) << c.state;
  }
}

TEST_F(PanelPainting, ClosingDrawsOnlyTheStatusBackground)
{
  PostState(panel_, PANEL_CLOSING);
  EXPECT_EQ(Part(MainPanelDialog::statusRect), Bitmap(233));
}

TEST_F(PanelPainting, TheClockShowsOnlyInACall)
{
  PostState(panel_, PANEL_IDLE);
  QImage clock = Part(MainPanelDialog::clockRect);
  // Outside a call, the clock area shows the left strip of its background and the placeholder
  // bitmap at offset (10,11).
  EXPECT_EQ(clock.copy(0, 0, 10, 33), Bitmap(232).copy(0, 0, 10, 33));
  EXPECT_EQ(clock.copy(10, 11, 59, 15), Bitmap(234)) << "the placeholder at (258,142)";

  PostState(panel_, PANEL_IN_CALL);
  const auto cellAt = [&](const QImage& screen, int i) {
    return screen.copy(MainPanelDialog::clockRect.left() + 13 * i, 142, 13, 15);
  };
  // Digit cells are 13 by 15 in one strip; cell 10 is the one the arrays use for the separator.
  const auto digit = [](int d) { return Cell(170, d, 13, 15); };
  QImage screen = Screen();
  const int zero[] = {0, 10, 0, 0, 10, 0, 0};  // "0:00:00"
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(cellAt(screen, i), digit(zero[i])) << i;
  // 3661 seconds is 1 hour, 1 minute and 1 second, so the text reads "1:01:01".
  ClockTicks(3661);
  EXPECT_EQ(panel_.Controller().CallSeconds(), 3661);
  screen = Screen();
  const int text[] = {1, 10, 0, 1, 10, 0, 1};  // "1:01:01"
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(cellAt(screen, i), digit(text[i])) << i;
  // The seventh cell reaches one pixel past the rectangle: it is cut there.
  EXPECT_EQ(cellAt(screen, 6).copy(0, 0, 12, 15), digit(1).copy(0, 0, 12, 15));
  gui_testing::SaveScreenshot(&panel_, QStringLiteral("panel_in_call_offscreen"));
}

TEST_F(PanelPainting, TheClockNeverDrawsOutsideItsRectangle)
{
  PostState(panel_, PANEL_IN_CALL);
  const QRect beside(MainPanelDialog::clockRect.right() + 1, 142, 20, 15);
  const QImage before = Part(beside);
  // 39661 seconds is 11:01:01, eight cells or 104 pixels, wider than the rectangle, so the strip
  // just right of it must stay unchanged.
  ClockTicks(36000 + 3600 + 60 + 1);  // "11:01:01", eight cells
  const QImage screen = Screen();
  EXPECT_EQ(screen.copy(beside), before);
  EXPECT_EQ(screen.copy(MainPanelDialog::clockRect.left(), 142, 13, 15), Cell(170, 1, 13, 15));
  EXPECT_EQ(screen.copy(MainPanelDialog::clockRect.left() + 13, 142, 13, 15), Cell(170, 1, 13, 15));
  EXPECT_EQ(screen.copy(MainPanelDialog::clockRect.left() + 26, 142, 13, 15), Cell(170, 10, 13, 15));
}

TEST_F(PanelPainting, SliderTable)
{
  struct Case {
    int minimum, maximum, value;
    // The offset follows (value - minimum) * 84 / (maximum - minimum), truncated and held to
    // 0..84: 32767 of 0..65535 gives 41.99, drawn at 41.
    int offset;  // -1: the knob stays where it was (at 30)
  } cases[] = {
      {0, 65535, 0, 0},
      {0, 65535, 32767, 41},  // 41.99 truncated
      {0, 65535, 65535, 84},
      {0, 100, 50, 42},
      {-100, 100, 0, 42},
      {0, 0, 0, 0},  // minimum equals maximum
      {5, 5, 5, 0},
      {10, 0, 5, 0},                    // a range upside down
      {0, 100, -1, -1},                 // a failed read
      {0, 100, 250, 84},                // beyond the range: its end
      {INT_MIN, INT_MAX, INT_MAX, 84},  // 64-bit arithmetic
      {INT_MIN, INT_MAX, 0, 42},
      {INT_MIN, INT_MAX, INT_MIN, 0},
  };
  // No sound card: both sliders are drawn faded, their knobs where the table puts them.
  for (auto slider : {MainPanelDialog::SPEAKER, MainPanelDialog::MICROPHONE}) {
    for (const Case& c : cases) {
      // Resetting to 30 before each row is what lets the -1 row show that the knob did not move.
      panel_.SetSliderPosition(0, 84, 30, slider);
      ASSERT_EQ(PaintedKnob(panel_, slider, true), 30);
      panel_.SetSliderPosition(c.minimum, c.maximum, c.value, slider);
      EXPECT_EQ(PaintedKnob(panel_, slider, true), c.offset == -1 ? 30 : c.offset)
          << c.minimum << " " << c.maximum << " " << c.value;
    }
  }
}

// The panel on a sound card whose speaker and microphone levels run from 0 to 84, one level a
// pixel of the knob's travel, so both sliders are live.
class PanelSliders : public PanelPainting {
 protected:
  // Adds a playback and a capture element, each running 0..84, so one level is one pixel of
  // travel; it runs in scope_'s initializer, so the backend is filled before it is installed.
  static mixer_testing::FakeMixerBackend& Card(mixer_testing::FakeMixerBackend& backend)
  {
    backend.card->Add(mixer_testing::PlaybackElement("Master", 0, 84, 0));
    backend.card->Add(mixer_testing::CaptureElement("Mic", 0, 84, 0));
    return backend;
  }
  mixer_testing::FakeMixerBackend backend_;
  mixer_testing::ScopedMixerBackend scope_{Card(backend_)};
  gui::Session session_;
  // Built after scope_, so this panel reads the fake card; it hides the base class's panel_, which
  // is built earlier without it.
  MainPanelDialog panel_{session_, nullptr, OfflineServices(clock_)};
  void SetUp() override { panel_.show(); }
  // Redeclared because the base version grabs the base class's panel_, not this one.
  QImage Screen() { return Rgb(panel_.grab().toImage()); }
};

TEST_F(PanelSliders, TheKnobsAreDrawnAtTheirOffsets)
{
  panel_.SetSliderPosition(0, 84, 41, MainPanelDialog::SPEAKER);
  panel_.SetSliderPosition(0, 84, 84, MainPanelDialog::MICROPHONE);
  const QImage screen = Screen();
  const QImage knob = Bitmap(241);
  const QImage track = Bitmap(242);
  for (auto [rect, offset] :
       {std::pair{MainPanelDialog::outputTrack, 41}, std::pair{MainPanelDialog::inputTrack, 84}}) {
    // The knob is drawn 16 by 8 at the track's left plus the offset, two pixels down, and the
    // track's first column is left as it was.
    EXPECT_EQ(screen.copy(rect.left() + offset, rect.top() + 2, 16, 8), knob);
    EXPECT_EQ(screen.copy(rect.left(), rect.top(), 1, 12), track.copy(0, 0, 1, 12));
  }
}

TEST_F(PanelSliders, DraggingAKnobSetsItsOffsetAtTheRelease)
{
  const QRect track = MainPanelDialog::outputTrack;
  const int y = track.top() + 5;
  struct Case {
    // The offset follows the release point's distance from the track's left edge, held to 0..84:
    // 50 past the right end gives 84, 40 before the left gives 0.
    int pressX, releaseX, offset;
  } cases[] = {
      {track.left() + 30, track.left() + 30, 30}, {track.left() + 30, track.right() + 50, 84},  // past the right end
      {track.left() + 30, track.left() + 84, 84}, {track.left() + 30, track.left() + 83, 83},
      {track.left() + 30, track.left() - 40, 0},  // past the left end
      {track.left() + 30, track.left(), 0},       {track.left() + 30, track.left() + 1, 1},
  };
  for (const Case& c : cases) {
    QTest::mousePress(&panel_, Qt::LeftButton, {}, QPoint(c.pressX, y));
    QTest::mouseRelease(&panel_, Qt::LeftButton, {}, QPoint(c.releaseX, y));
    EXPECT_EQ(PaintedKnob(panel_, MainPanelDialog::SPEAKER), c.offset) << c.releaseX;
  }
  QTest::mousePress(&panel_, Qt::LeftButton, {}, QPoint(MainPanelDialog::inputTrack.left() + 10, y));
  QTest::mouseRelease(&panel_, Qt::LeftButton, {}, QPoint(MainPanelDialog::inputTrack.left() + 20, y));
  // Dragging the microphone knob leaves the speaker knob at 1, where the last speaker row put it.
  EXPECT_EQ(PaintedKnob(panel_, MainPanelDialog::MICROPHONE), 20);
  EXPECT_EQ(PaintedKnob(panel_, MainPanelDialog::SPEAKER), 1);
}

TEST_F(PanelPainting, DraggingTheSurfaceMovesTheWindow)
{
  const QPoint start = panel_.pos();
  const QPoint grip(180, 100);
  // The press must land on the bare surface, not on a child widget, for it to start a window drag.
  ASSERT_EQ(panel_.childAt(grip), nullptr);
  QTest::mousePress(&panel_, Qt::LeftButton, {}, grip);
  // The move event is built by hand so it carries the held left button and a global position.
  QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(30, 20)),
                   QPointF(panel_.mapToGlobal(grip + QPoint(30, 20))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&panel_, &move);
  QTest::mouseRelease(&panel_, Qt::LeftButton, {}, grip + QPoint(30, 20));
  EXPECT_EQ(panel_.pos(), start + QPoint(30, 20));
}

}  // namespace
