// SkinButton on the offscreen platform: which image shows in which state, the key colours of
// both variants, the press offset, hover tracking, clicks, focus, tooltips, the background copy.
// Pixels are read from the parent window's rendering of the button's rectangle.
#include "widgets/skin_button.h"

#include "gui_testing/gui_testing.h"
#include "gui_testing/wait_for.h"
#include "resources/resources.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using widgets::SkinButton;

// Plain 24-bit colours with no alpha byte, matching At(), which masks alpha off. kGreen and kWhite
// serve as key colours; the others fill images and differ from the backdrop and from each other.
constexpr QRgb kBackdrop = 0x336699;
constexpr QRgb kGreen = 0x00FF00;
constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kRed = 0xCC2222;
constexpr QRgb kBlue = 0x2222CC;
constexpr QRgb kYellow = 0xDDDD22;

// A window that paints itself in one colour (changed without a palette change).
class Backdrop : public QWidget {
 public:
  // 120x60 leaves room for a 20-wide button at x=10 and another at x=50, side by side without
  // overlap.
  Backdrop() { resize(120, 60); }
  // Only the painted colour changes, not the palette, so a button that keeps a background copy of
  // its parent is not told that anything changed.
  void SetColour(QRgb colour)
  {
    colour_ = colour;
    update();
  }

 protected:
  // Fills the whole window on every paint, so any pixel a button leaves uncovered reads kBackdrop
  // in a shot.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(colour_)); }

 private:
  QRgb colour_ = kBackdrop;
};

QImage Solid(QSize size, QRgb colour)
{
  // Format_RGB32 has no alpha channel, so every pixel is opaque in exactly the given colour.
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(colour));
  return image;
}

// `colour` with a block of `key` at `keyArea`.
QImage WithKey(QSize size, QRgb colour, QRect keyArea, QRgb key)
{
  // Example: WithKey({20,10}, kRed, QRect(0,0,6,4), kGreen) gives a red 20x10 image whose top-left
  // 6x4 block is green.
  QImage image = Solid(size, colour);
  QPainter(&image).fillRect(keyArea, QColor(key));
  return image;
}

QRgb At(const QImage& image, int x, int y)
{
  // Drops the alpha byte so a grabbed 0xFF336699 compares equal to kBackdrop, 0x336699.
  return image.pixel(x, y) & 0xFFFFFF;
}

// Each test gets a fresh, unshown Backdrop. Every button is made its child and is deleted with it
// when the test ends.
class SkinButtonTest : public ::testing::Test {
 protected:
  // The button's rectangle as the window shows it.
  QImage Shot(SkinButton& button)
  {
    // The shot is taken from the parent window, not the button, so it includes whatever the parent
    // paints under transparent or uncovered pixels. It is converted to RGB32 so that At and Where
    // compare every shot the same way.
    return window_.grab(button.geometry()).toImage().convertToFormat(QImage::Format_RGB32);
  }

  SkinButton* MakeButton(SkinButton::Variant variant = SkinButton::Variant::Panel)
  {
    // The window owns the button. The offset of 10,10 keeps the button's rectangle inside the
    // window with backdrop around it.
    auto* button = new SkinButton(&window_, variant);
    button->move(10, 10);
    return button;
  }

  void SendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
  {
    // The global position is derived from the target, so local and global coordinates agree.
    // `button` is the button that changed and `buttons` is the set held after the event.
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    // sendEvent delivers straight to the target and bypasses the window system's mouse grab. The
    // routing test below exercises that grab separately.
    QApplication::sendEvent(target, &event);
  }

  void Hover(SkinButton* button, QPoint pos = QPoint(2, 2))
  {
    // A move with no button held. The default point (2,2) lies inside a 20x10 button.
    SendMouse(button, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
  }

  Backdrop window_;
};

TEST_F(SkinButtonTest, PanelButtonShowsSecondAtRestFirstOnHoverAndFirstWhenAlone)
{
  SkinButton* button = MakeButton();
  // 0 is the expected return for success. The second image is what shows at rest, the first what
  // shows while hovering.
  ASSERT_EQ(button->SetBitmaps(Solid({20, 10}, kRed), kGreen, Solid({20, 10}, kBlue), kGreen), 0);
  // Sizes the button to its image, here 20x10.
  button->FitToContent();
  EXPECT_EQ(button->size(), QSize(20, 10));
  EXPECT_EQ(At(Shot(*button), 5, 5), kBlue);
  Hover(button);
  EXPECT_TRUE(button->IsHovering());
  EXPECT_EQ(At(Shot(*button), 5, 5), kRed);

  SkinButton* alone = MakeButton();
  // Moved to x=50 so its rectangle does not overlap the first button's shot.
  alone->move(50, 10);
  // With a single image, that image shows at rest as well.
  alone->SetBitmaps(Solid({20, 10}, kYellow), kGreen);
  alone->FitToContent();
  EXPECT_EQ(At(Shot(*alone), 5, 5), kYellow);
}

TEST_F(SkinButtonTest, DisabledPanelButtonShowsItsThirdImageOrNothing)
{
  SkinButton* two = MakeButton();
  two->SetBitmaps(Solid({20, 10}, kRed), kGreen, Solid({20, 10}, kBlue), kGreen);
  two->FitToContent();
  SkinButton* three = MakeButton();
  three->move(50, 10);
  three->SetBitmaps(Solid({20, 10}, kRed), kGreen, Solid({20, 10}, kBlue), kGreen, Solid({20, 10}, kYellow), kGreen);
  three->FitToContent();

  // With two images, a disabled button draws nothing. With a third image, it shows that one.
  two->setEnabled(false);
  three->setEnabled(false);
  QImage shot = Shot(*two);
  // Every pixel is checked, so even a partly drawn image fails the test.
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      ASSERT_EQ(At(shot, x, y), kBackdrop);
  EXPECT_EQ(At(Shot(*three), 5, 5), kYellow);

  three->setEnabled(true);
  // Re-enabled and not hovered, it returns to the second image.
  EXPECT_EQ(At(Shot(*three), 5, 5), kBlue);
  gui_testing::SaveScreenshot(&window_, QStringLiteral("skin_button_disabled"));
}

TEST_F(SkinButtonTest, KeyColourShowsBlackOnThePanelAndTheParentInADialog)
{
  // The key block covers x 0..5 and y 0..3. Point (2,2) lies inside it and (10,6) outside.
  const QRect keyArea(0, 0, 6, 4);
  SkinButton* panel = MakeButton();
  panel->SetBitmaps(WithKey({20, 10}, kRed, keyArea, kGreen), kGreen);
  panel->FitToContent();
  // The panel variant shows black where the key colour was; the dialog variant shows the parent's
  // backdrop there.
  panel->SetTransparent(true);
  SkinButton* dialog = MakeButton(SkinButton::Variant::Dialog);
  dialog->move(50, 10);
  dialog->SetBitmaps(WithKey({20, 10}, kRed, keyArea, kWhite), kWhite);
  dialog->FitToContent();
  dialog->SetTransparent(true);

  QImage panelShot = Shot(*panel);
  QImage dialogShot = Shot(*dialog);
  EXPECT_EQ(At(panelShot, 2, 2), 0x000000u);
  EXPECT_EQ(At(panelShot, 10, 6), kRed);
  EXPECT_EQ(At(dialogShot, 2, 2), kBackdrop);
  EXPECT_EQ(At(dialogShot, 10, 6), kRed);

  // the masks mark exactly the key-colour pixels; the prepared image is black there
  for (SkinButton* button : {panel, dialog}) {
    // Mask(0) belongs to the first image. Index 1 marks a key-colour pixel and 0 any other pixel.
    QImage mask = button->Mask(0);
    ASSERT_EQ(mask.size(), QSize(20, 10));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x)
        ASSERT_EQ(mask.pixelIndex(x, y), keyArea.contains(x, y) ? 1 : 0) << x << "," << y;
    // The prepared image has the key pixels turned black; (1,1) lies inside the key block.
    EXPECT_EQ(button->Image(0).pixel(1, 1) & 0xFFFFFF, 0u);
  }
}

TEST_F(SkinButtonTest, PressingMovesTheImageOnePixelRightAndDown)
{
  SkinButton* button = MakeButton();
  button->SetBitmaps(Solid({20, 10}, kRed), kGreen, Solid({20, 10}, kBlue), kGreen);
  button->FitToContent();
  // Frames are turned off, as FramesFollowSetFocusFrame checks. Column 0 and row 0 then show what
  // lies under the shifted image rather than a frame edge.
  button->SetFocusFrame(false, true);
  button->setDown(true);
  // Pressed, the first image is drawn at (1,1). The button stays 20x10, so its last column and row
  // are clipped, yet (19,9) is still red: it is image pixel (18,8).
  QImage pressed = Shot(*button);
  EXPECT_EQ(At(pressed, 0, 5), kBackdrop);  // the uncovered left column and top row
  EXPECT_EQ(At(pressed, 5, 0), kBackdrop);
  EXPECT_EQ(At(pressed, 1, 1), kRed);  // the first image, moved
  EXPECT_EQ(At(pressed, 19, 9), kRed);
  button->setDown(false);
  QImage released = Shot(*button);
  // Released and not hovered, the second image is back at (0,0).
  EXPECT_EQ(At(released, 0, 0), kBlue);
  EXPECT_EQ(At(released, 19, 9), kBlue);
}

// The bounding box of the pixels of `colour`.
QRect Where(const QImage& image, QRgb colour)
{
  // Starts as a null QRect. OR-ing a null rect with another yields the other, so the first match
  // seeds the box. A colour that never appears gives a null rect.
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (At(image, x, y) == colour)
        box |= QRect(x, y, 1, 1);
  return box;
}

TEST_F(SkinButtonTest, DialogCaptionStandsRightOfTheImageAndMovesWhenPressed)
{
  // The window is widened so the 80-wide button at x=10 fits.
  window_.resize(200, 60);
  SkinButton* button = MakeButton(SkinButton::Variant::Dialog);
  button->setText(QStringLiteral("播放"));
  QPalette palette = button->palette();
  // The caption is painted in ButtonText, so yellow marks its pixels. Where takes the bounding box
  // of exactly yellow pixels only.
  palette.setColor(QPalette::ButtonText, QColor(kYellow));
  button->setPalette(palette);
  button->SetBitmaps(Solid({12, 12}, kRed), kWhite);
  // Sized by hand rather than by FitToContent, to leave room for the caption.
  button->resize(80, 24);
  button->SetTransparent(true);

  QImage released = Shot(*button);
  // Vertical centring: (24 - 12) / 2 = 6, so the 12x12 image spans rows 6..17 at the left edge.
  EXPECT_EQ(Where(released, kRed), QRect(0, 6, 12, 12));  // left edge, centred vertically
  QRect caption = Where(released, kYellow);
  ASSERT_FALSE(caption.isEmpty());
  // The caption starts no earlier than x=12, the image's width.
  EXPECT_GE(caption.left(), 12);

  button->setDown(true);
  QImage pressed = Shot(*button);
  EXPECT_EQ(Where(pressed, kRed), QRect(1, 7, 12, 12));
  // Pressing shifts the caption by the same one pixel right and down as the image.
  EXPECT_EQ(Where(pressed, kYellow), caption.translated(1, 1));
  gui_testing::SaveScreenshot(&window_, QStringLiteral("skin_button_dialog_caption"));
}

TEST_F(SkinButtonTest, ImageWithoutCaptionIsCentredTruncatingHalves)
{
  SkinButton* button = MakeButton();
  button->SetBitmaps(Solid({10, 4}, kRed), kGreen);
  button->resize(21, 11);
  // Centring truncates the halves: (21 - 10) / 2 = 5 and (11 - 4) / 2 = 3.
  EXPECT_EQ(Where(Shot(*button), kRed), QRect(5, 3, 10, 4));
}

TEST_F(SkinButtonTest, HoverStartsOnlyWithoutAButtonHeldFromOutside)
{
  SkinButton* button = MakeButton();
  button->SetBitmaps(Solid({20, 10}, kRed), kGreen, Solid({20, 10}, kBlue), kGreen);
  button->FitToContent();
  // The move reports the left button held, as after a press begun outside, so hovering must not
  // start.
  SendMouse(button, QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(button->IsHovering());
  EXPECT_EQ(At(Shot(*button), 5, 5), kBlue);
  // The next move with no button held does start hovering and brings up the first image.
  Hover(button, {5, 5});
  EXPECT_TRUE(button->IsHovering());
  EXPECT_EQ(At(Shot(*button), 5, 5), kRed);
}

TEST_F(SkinButtonTest, APressStartedOnTheWindowKeepsTheButtonDarkThroughQtsRouting)
{
  // The same through the window system's event routing: the window that took the press keeps
  // the mouse, so the button sees nothing until the release.
  SkinButton* button = MakeButton();
  button->SetBitmaps(Solid({20, 10}, kRed), kGreen, Solid({20, 10}, kBlue), kGreen);
  button->FitToContent();
  // Events sent through the QWindow handle need a shown, exposed window.
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_, gui_testing::kPatienceMs));
  QWindow* handle = window_.windowHandle();
  // A press at (100,40) lies outside the button, which spans x 10..29 and y 10..19. The window
  // that takes the press keeps the mouse.
  QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(100, 40));
  QTest::mouseMove(handle, QPoint(15, 15));
  EXPECT_FALSE(button->IsHovering());
  QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(15, 15));
  // After the release, a fresh move inside the button reaches it and starts hovering.
  QTest::mouseMove(handle, QPoint(16, 15));
  EXPECT_TRUE(button->IsHovering());
  // Moving back outside ends the hover.
  QTest::mouseMove(handle, QPoint(100, 40));
  EXPECT_FALSE(button->IsHovering());
}

TEST_F(SkinButtonTest, DraggingOffAPressedButtonEndsTheHover)
{
  SkinButton* button = MakeButton();
  button->SetBitmaps(Solid({20, 10}, kRed), kGreen, Solid({20, 10}, kBlue), kGreen);
  button->FitToContent();
  Hover(button);
  // A press inside while hovering keeps the hover.
  SendMouse(button, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(button->IsHovering());
  // At x=40 the mouse is outside the 20-wide button, and the hover ends even though the button is
  // still held.
  SendMouse(button, QEvent::MouseMove, {40, 5}, Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(button->IsHovering());
  SendMouse(button, QEvent::MouseButtonRelease, {40, 5}, Qt::LeftButton, Qt::NoButton);
}

TEST_F(SkinButtonTest, HoverEndsOnLeaveAndOnLosingTheFocus)
{
  SkinButton* button = MakeButton();
  button->SetBitmaps(Solid({20, 10}, kRed), kGreen);
  button->FitToContent();
  // Hover is set up again before each of the three ways it ends: a Leave event, FocusOut, and
  // disabling.
  Hover(button);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button, &leave);
  EXPECT_FALSE(button->IsHovering());
  Hover(button);
  QFocusEvent focusOut(QEvent::FocusOut);
  QApplication::sendEvent(button, &focusOut);
  EXPECT_FALSE(button->IsHovering());
  Hover(button);
  button->setEnabled(false);
  EXPECT_FALSE(button->IsHovering());
}

TEST_F(SkinButtonTest, DoubleClickGivesTwoClicks)
{
  SkinButton* button = MakeButton();
  button->SetBitmaps(Solid({20, 10}, kRed), kGreen);
  button->FitToContent();
  QSignalSpy clicks(button, &QAbstractButton::clicked);
  SendMouse(button, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(button, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
  // The double-click event stands in for the second press. Each press-release pair counts as one
  // click, so two clicks in all.
  SendMouse(button, QEvent::MouseButtonDblClick, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(button, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(clicks.count(), 2);
}

TEST_F(SkinButtonTest, ClickTakesTheFocusAndDisablingPassesItToTheNextTabStop)
{
  auto* edit = new QLineEdit(&window_);
  edit->setGeometry(0, 40, 40, 18);
  SkinButton* button = MakeButton();
  button->SetBitmaps(Solid({20, 10}, kRed), kGreen);
  button->FitToContent();
  auto* next = new QPushButton(QStringLiteral("下一个"), &window_);
  next->setGeometry(60, 30, 50, 24);
  // Tab order is edit, then button, then next.
  QWidget::setTabOrder(edit, button);
  QWidget::setTabOrder(button, next);
  window_.show();
  // Focus needs an active window, not merely an exposed one.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_, gui_testing::kPatienceMs));

  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(button->hasFocus());

  // Focus now rests on the edit, not the button. Disabling the button is still expected to move
  // focus on to `next`.
  edit->setFocus();
  ASSERT_TRUE(edit->hasFocus());
  button->setEnabled(false);
  EXPECT_TRUE(next->hasFocus());
  gui_testing::SaveScreenshot(&window_, QStringLiteral("skin_button_focus"));
}

TEST_F(SkinButtonTest, TipTextKeepsOneToolAndShowsOnlyWhileActive)
{
  SkinButton* button = MakeButton();
  button->SetBitmaps(Solid({20, 10}, kRed), kGreen);
  button->FitToContent();
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_, gui_testing::kPatienceMs));

  EXPECT_EQ(button->ToolCount(), 0);
  // A null text with the flag set creates no tool.
  button->SetTipText(QString(), true);
  EXPECT_EQ(button->ToolCount(), 0);
  button->SetTipText(QStringLiteral("拨号"), true);
  // A second text replaces the first within the same tool, so the count stays 1 and TipText
  // reports the later text.
  button->SetTipText(QStringLiteral("接听"), true);
  EXPECT_EQ(button->ToolCount(), 1);
  EXPECT_EQ(button->TipText(), QStringLiteral("接听"));
  button->SetTipText(QString(), false);  // a null text changes nothing
  EXPECT_TRUE(button->IsTipActive());

  auto askForTip = [&] {
    // A ToolTip help event is what Qt sends after the hover delay. Sending it directly skips the
    // wait.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &help);
  };
  // The same text with the flag cleared deactivates the tip, so the help event shows nothing.
  button->SetTipText(QStringLiteral("接听"), false);
  askForTip();
  EXPECT_FALSE(QToolTip::isVisible());
  button->SetTipText(QStringLiteral("接听"), true);
  askForTip();
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QStringLiteral("接听"));
  // Hidden so the tooltip does not carry over into later tests.
  QToolTip::hideText();
}

TEST_F(SkinButtonTest, DialogKeepsItsBackgroundCopyUntilThePaletteChanges)
{
  SkinButton* button = MakeButton(SkinButton::Variant::Dialog);
  // The top half (rows 0..4) is keyed white, so (2,2) shows the parent.
  button->SetBitmaps(WithKey({20, 10}, kRed, QRect(0, 0, 20, 5), kWhite), kWhite);
  button->FitToContent();
  button->SetTransparent(true);
  // The first paint takes the background copy of the parent under the button.
  EXPECT_EQ(At(Shot(*button), 2, 2), kBackdrop);
  EXPECT_TRUE(button->HasBackgroundCopy());

  window_.SetColour(kYellow);
  // The window now paints yellow, yet the button still draws the backdrop-coloured copy.
  EXPECT_EQ(At(Shot(*button), 2, 2), kBackdrop);  // the copy as first taken
  // (2,2) of the window lies outside the button at (10,10), so this point shows the window did
  // repaint yellow.
  EXPECT_EQ(At(window_.grab().toImage(), 2, 2), kYellow);

  // A palette change discards the copy, so the next paint shows the parent's current yellow.
  button->setPalette(QPalette(QColor(0x808080)));  // a colour change of the system
  EXPECT_FALSE(button->HasBackgroundCopy());
  EXPECT_EQ(At(Shot(*button), 2, 2), kYellow);

  window_.SetColour(kBlue);
  // Without this call the button would not see the blue change, since SetColour changes no
  // palette.
  button->SetTransparent(true);  // discards the copy as well
  EXPECT_EQ(At(Shot(*button), 2, 2), kBlue);
}

TEST_F(SkinButtonTest, FramesFollowSetFocusFrame)
{
  SkinButton* button = MakeButton();
  button->SetBitmaps(Solid({20, 10}, kRed), kGreen);
  // The button is 4 pixels larger than the image each way, so the frame at the edges does not
  // overlap the image.
  button->resize(24, 14);
  QPalette palette = button->palette();
  palette.setColor(QPalette::Dark, QColor(kYellow));
  palette.setColor(QPalette::Light, QColor(kWhite));
  button->setPalette(palette);
  // Frames are drawn by default.
  EXPECT_TRUE(button->DrawsFrames());

  EXPECT_EQ(At(Shot(*button), 0, 0), kBackdrop);  // at rest: no frame
  Hover(button);
  QImage raised = Shot(*button);
  // Raised while hovering: Light on the top-left edge, Dark on the bottom-right.
  EXPECT_EQ(At(raised, 0, 0), kWhite);
  EXPECT_EQ(At(raised, 23, 13), kYellow);
  button->setDown(true);
  QImage sunken = Shot(*button);
  // Sunken while down: the two edge colours swap.
  EXPECT_EQ(At(sunken, 0, 0), kYellow);
  EXPECT_EQ(At(sunken, 23, 13), kWhite);

  button->SetFocusFrame(false, true);
  // After SetFocusFrame(false, true), no frame is drawn even while down.
  EXPECT_EQ(At(Shot(*button), 0, 0), kBackdrop);
}

TEST_F(SkinButtonTest, LoadBitmapsTakesTheProgramsPictures)
{
  SkinButton* digit = MakeButton();
  // A third id of 0 adds no image, so two images load.
  EXPECT_EQ(digit->LoadBitmaps(133, kGreen, 132, kGreen, 0, kGreen), 0);
  EXPECT_EQ(digit->ImageCount(), 2);
  QSize before = digit->size();
  digit->FitToContent();
  // Fitting takes the first image's size, which differs from the initial size.
  EXPECT_EQ(digit->size(), resources::LoadBitmap(133).size());
  EXPECT_NE(digit->size(), before);

  // an unknown first id: no images at all, and fitting leaves the size alone
  SkinButton* unknown = MakeButton();
  unknown->resize(33, 17);
  // An unknown first id still returns 0 but loads nothing.
  EXPECT_EQ(unknown->LoadBitmaps(99999, kGreen, 132, kGreen), 0);
  EXPECT_EQ(unknown->ImageCount(), 0);
  unknown->FitToContent();
  // With no image, FitToContent keeps the size set by hand.
  EXPECT_EQ(unknown->size(), QSize(33, 17));

  // an unknown second id leaves only the first; the dialog variant takes two images at most
  EXPECT_EQ(digit->LoadBitmaps(133, kGreen, 99999, kGreen), 0);
  EXPECT_EQ(digit->ImageCount(), 1);
  SkinButton* dialog = MakeButton(SkinButton::Variant::Dialog);
  // The dialog variant ignores the third id and keeps two images.
  EXPECT_EQ(dialog->LoadBitmaps(206, kWhite, 205, kWhite, 207, kWhite), 0);
  EXPECT_EQ(dialog->ImageCount(), 2);

  // reloading replaces all images at once (the video switch)
  SkinButton* video = MakeButton();
  video->LoadBitmaps(202, kGreen, 202, kGreen, 202, kGreen);
  EXPECT_EQ(video->ImageCount(), 3);
  // Reloading replaces all three images at once.
  video->LoadBitmaps(201, 0x000000, 201, 0x000000, 201, 0x000000);
  EXPECT_EQ(video->ImageCount(), 3);
  // With black as the key colour, blackening the key pixels leaves the image as loaded, so
  // Image(0) can be compared with the raw bitmap.
  EXPECT_EQ(video->Image(0), resources::LoadBitmap(201));
}

TEST_F(SkinButtonTest, ButtonStyleTracksTheDefaultPushButton)
{
  SkinButton* button = MakeButton();
  EXPECT_FALSE(button->IsDefault());
  // The values are passed as given. The test expects the first two to set the default state and
  // the last to clear it.
  button->SetButtonStyle(0x50000001);
  EXPECT_TRUE(button->IsDefault());
  button->SetButtonStyle(0x0B);
  EXPECT_TRUE(button->IsDefault());
  button->SetButtonStyle(0x50000000);
  EXPECT_FALSE(button->IsDefault());
}

// The panel's keys on the panel's background, as the main panel skins them, for review.
TEST(SkinButtonPanel, SkinsTheDialPadOnTheBackground)
{
  // Position on the panel, three resource ids (0 for no third image) and the tip text.
  struct Key {
    int x, y, first, second, third;
    const char* tip;
  };
  const Key keys[] = {
      {38, 128, 133, 132, 0, "1"},       {78, 128, 135, 134, 0, "2"},       {117, 128, 137, 136, 0, "3"},
      {38, 150, 139, 138, 0, "4"},       {78, 150, 141, 140, 0, "5"},       {117, 150, 143, 142, 0, "6"},
      {38, 172, 145, 144, 0, "7"},       {78, 172, 147, 146, 0, "8"},       {117, 172, 149, 148, 0, "9"},
      {78, 194, 131, 169, 0, "0"},       {38, 194, 225, 224, 0, "#"},       {117, 194, 227, 226, 0, "*"},
      {172, 154, 157, 155, 177, "拨号"}, {194, 201, 160, 158, 174, "挂断"},
  };
  class Panel : public QWidget {
   protected:
    // Paints bitmap 129 under the keys, so the transparent keys show it through their key-colour
    // pixels.
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, resources::LoadBitmap(129)); }
  } panel;
  panel.resize(resources::LoadBitmap(129).size());
  std::vector<SkinButton*> buttons;
  for (const Key& key : keys) {
    auto* button = new SkinButton(&panel);
    button->LoadBitmaps(key.first, kGreen, key.second, kGreen, key.third, kGreen);
    button->FitToContent();
    // Frames are off and the keys transparent, so a key at rest shows exactly its second image.
    button->SetFocusFrame(false, true);
    button->SetTransparent(true);
    button->SetTipText(QString::fromUtf8(key.tip), true);
    button->move(key.x, key.y);
    buttons.push_back(button);
  }
  // The disabled last key shows its third image, 174.
  buttons.back()->setEnabled(false);  // hang-up: no call
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, gui_testing::kPatienceMs));
  QImage shot = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The rectangles at each key's position are compared pixel for pixel with the bitmaps expected
  // there: 132 at rest for the first key, 174 for the disabled one.
  EXPECT_EQ(shot.copy(38, 128, 36, 20), resources::LoadBitmap(132));
  EXPECT_EQ(shot.copy(194, 201, 54, 44), resources::LoadBitmap(174));
  gui_testing::SaveScreenshot(&panel, QStringLiteral("skin_button_panel_keys"));
}

}  // namespace
