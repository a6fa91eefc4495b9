// The state x button table, the re-skin of the dial key while ringing, and the window's shape.
#include "panel_test_support.h"

#include "panel/window_region.h"

#include <resources/resources.h>
#include <widgets/skin_button.h>

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace {

using namespace panel;
using panel_test::ManualClock;
using panel_test::OfflineServices;
using panel_test::PostState;

// The static_cast assumes every panel button is a SkinButton.
const widgets::SkinButton* Skin(const QAbstractButton* button)
{
  return static_cast<const widgets::SkinButton*>(button);
}

QString Tip(const QAbstractButton* button)
{
  return Skin(button)->TipText();
}

// The buttons whose enabled state follows the panel state; their order matches the characters of
// Row::expected.
constexpr int kCallButtons[] = {IDC_DIAL, IDC_REDIAL, IDC_HANG_UP, IDC_TEXT_CHAT, IDC_PREVIEW, IDC_VIDEO_SWITCH};

struct Row {
  std::int32_t state;
  const char* expected;  // dial redial hang-up chat preview video: 1 on, 0 off, k keep
};

// The rows as the table gives them; "k" keeps what the button had before.
constexpr Row kRows[] = {
    {PANEL_OFFLINE, "00001k"}, {PANEL_REGISTERING, "000011"}, {PANEL_IDLE, "010011"},
    {PANEL_CALLING, "001000"}, {PANEL_RINGING, "101000"},     {PANEL_IN_CALL, "001100"},
    {PANEL_PREVIEW, "000010"}, {PANEL_CLOSING, "kkkkkk"},     {9, "kkkkkk"},
};

TEST(PanelButtons, FollowTheStateTable)
{
  panel_test::ProgramFolder folder;
  panel_test::NoSoundCard noSoundCard;
  ManualClock clock;
  gui::Session session;
  MainPanelDialog panel(session, nullptr, OfflineServices(clock));
  // Guards the count, so a row added to or dropped from the table is noticed.
  ASSERT_EQ(std::size(kRows), 9u);
  for (const Row& row : kRows) {
    // Both starting values are tried because a kept button ('k') can only be told apart from a
    // fixed 1 or 0 by showing both values.
    for (bool before : {false, true}) {
      // Leave the state first, so that the row's state is a change.
      PostState(panel, row.state == PANEL_IDLE ? PANEL_CALLING : PANEL_IDLE);
      for (int id : kCallButtons)
        panel.Button(id)->setEnabled(before);
      // Cast back from the raw int, so the out-of-range state 9 also goes through SetState.
      PostState(panel, static_cast<PanelState>(row.state));
      ASSERT_EQ(panel.Controller().State(), row.state);
      for (size_t i = 0; i < std::size(kCallButtons); ++i) {
        const char want = row.expected[i];
        // For example, OFFLINE "00001k" with before true: preview is on, video stays on as it was,
        // and the other four are off.
        const bool enabled = want == 'k' ? before : want == '1';
        EXPECT_EQ(panel.Button(kCallButtons[i])->isEnabled(), enabled)
            << "state " << row.state << " button " << kCallButtons[i] << " before " << before;
      }
    }
  }
  // Every other button is never disabled.
  for (const ButtonSkin& skin : kButtonSkins) {
    if (std::find(std::begin(kCallButtons), std::end(kCallButtons), skin.id) == std::end(kCallButtons)) {
      EXPECT_TRUE(panel.Button(skin.id)->isEnabled()) << skin.id;
    }
  }
}

TEST(PanelButtons, SetStateActsOnlyOnAChangeUnlessForced)
{
  panel_test::ProgramFolder folder;
  panel_test::NoSoundCard noSoundCard;
  ManualClock clock;
  gui::Session session;
  MainPanelDialog panel(session, nullptr, OfflineServices(clock));
  panel.SetState(PANEL_IDLE);
  panel.Button(IDC_REDIAL)->setEnabled(false);
  // Posting the same state again is a no-op, so the hand-disabled redial stays off.
  panel.SetState(PANEL_IDLE);
  EXPECT_FALSE(panel.Button(IDC_REDIAL)->isEnabled()) << "same state: nothing happens";
  // Forcing re-applies the idle row, whose redial entry is 1.
  panel.SetState(PANEL_IDLE, true);
  EXPECT_TRUE(panel.Button(IDC_REDIAL)->isEnabled()) << "forced";
}

TEST(PanelButtons, TheDialKeyAnswersWhileACallRings)
{
  panel_test::ProgramFolder folder;
  panel_test::NoSoundCard noSoundCard;
  ManualClock clock;
  gui::Session session;
  MainPanelDialog panel(session, nullptr, OfflineServices(clock));
  QAbstractButton* dial = panel.Button(IDC_DIAL);
  EXPECT_EQ(Tip(dial), QStringLiteral("拨号"));
  PostState(panel, PANEL_RINGING);
  EXPECT_EQ(Tip(dial), QStringLiteral("接听"));
  // While ringing, the dial key takes a new position and the size of its ringing bitmap.
  EXPECT_EQ(dial->pos(), QPoint(172, 154));
  EXPECT_EQ(dial->size(), resources::LoadBitmap(157).size());
  PostState(panel, PANEL_CLOSING);
  EXPECT_EQ(Tip(dial), QStringLiteral("接听")) << "closing keeps the buttons";
  PostState(panel, PANEL_IDLE);
  EXPECT_EQ(Tip(dial), QStringLiteral("拨号"));
}

TEST(PanelButtons, SitAtTheirPlacesInTheirBitmapsSize)
{
  panel_test::ProgramFolder folder;
  panel_test::NoSoundCard noSoundCard;
  ManualClock clock;
  gui::Session session;
  MainPanelDialog panel(session, nullptr, OfflineServices(clock));
  for (const ButtonSkin& skin : kButtonSkins) {
    QAbstractButton* button = panel.Button(skin.id);
    ASSERT_NE(button, nullptr) << skin.id;
    // Each button sits at its skin's x and y and takes the size of its first bitmap.
    EXPECT_EQ(button->geometry(), QRect(QPoint(skin.x, skin.y), resources::LoadBitmap(skin.bitmaps[0]).size()))
        << skin.id;
    EXPECT_EQ(Tip(button), QString::fromUtf8(skin.tooltip));
    EXPECT_TRUE(Skin(button)->IsTipActive());
    EXPECT_TRUE(Skin(button)->IsTransparent());
    EXPECT_FALSE(Skin(button)->DrawsFrames());
    // Three images when a third bitmap id is given (nonzero), otherwise two.
    EXPECT_EQ(Skin(button)->ImageCount(), skin.bitmaps[2] != 0 ? 3 : 2) << skin.id;
  }
}

TEST(WindowShape, KeepsOnlyTheFirstOpaqueRunOfEachRow)
{
  // Row 0: green, opaque 2-4, green gap, opaque 7-8. Row 1: all green. Row 2: opaque to the edge.
  QImage fixture(10, 3, QImage::Format_RGB32);
  // Pure green is the key colour and counts as transparent.
  fixture.fill(QColor(0, 255, 0));
  for (int x : {2, 3, 4, 7, 8})
    fixture.setPixel(x, 0, qRgb(10, 20, 30));
  for (int x = 5; x < 10; ++x)
    fixture.setPixel(x, 2, qRgb(0, 254, 0));  // near the key colour is opaque
  const std::vector<QRect> rows = ShapeRows(fixture);
  // Row 1 is all key colour and yields no rectangle, so there are two rectangles for three rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], QRect(2, 0, 3, 1));
  // The run from 5 reaches the right edge and still closes, giving width 5.
  EXPECT_EQ(rows[1], QRect(5, 2, 5, 1));
  const QRegion region = ShapeRegion(fixture);
  EXPECT_TRUE(region.contains(QPoint(3, 0)));
  EXPECT_FALSE(region.contains(QPoint(7, 0))) << "right of the gap is cut away";
  EXPECT_FALSE(region.contains(QPoint(0, 1)));
}

TEST(WindowShape, ThePanelTakesItsBackgroundsShapeAndSize)
{
  panel_test::ProgramFolder folder;
  panel_test::NoSoundCard noSoundCard;
  ManualClock clock;
  gui::Session session;
  MainPanelDialog panel(session, nullptr, OfflineServices(clock));
  const QImage background = resources::LoadBitmap(129);
  EXPECT_EQ(panel.size(), background.size());
  // The mask equals the region built from the background bitmap, the same bitmap that gives the
  // panel its size.
  EXPECT_EQ(panel.mask(), ShapeRegion(background));
  EXPECT_FALSE(panel.mask().isEmpty());
  EXPECT_EQ(panel.windowTitle(), resources::LoadString(102));
  EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
}

}  // namespace
