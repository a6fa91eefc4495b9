// The rules the main panel's artwork has to keep for the panel to work: the background's shape
// (key colour only outside it, one opaque run per row, as the window region takes only the
// first run of each row), every button, display and slider track inside the shape and none
// overlapping, all images of a button the same size and free of its key colour, the displays'
// pictures at their sizes, image-list cells without their mask colour (black).
#include "resources/resources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QRect>

#include <vector>

namespace {

constexpr QRgb kGreen = 0x00FF00;
constexpr QRgb kBlack = 0x000000;

QRgb Rgb(const QImage& image, int x, int y)
{
  return image.pixel(x, y) & 0xFFFFFF;
}

// The panel's buttons: control id, top-left corner, first/second/third bitmap (0 = none).
struct Button {
  int id;
  int x, y;
  int bitmaps[3];
};

const Button kButtons[] = {
    {1011, 38, 128, {133, 132, 0}},    {1012, 78, 128, {135, 134, 0}},    {1013, 117, 128, {137, 136, 0}},
    {1014, 38, 150, {139, 138, 0}},    {1015, 78, 150, {141, 140, 0}},    {1016, 117, 150, {143, 142, 0}},
    {1017, 38, 172, {145, 144, 0}},    {1018, 78, 172, {147, 146, 0}},    {1019, 117, 172, {149, 148, 0}},
    {1010, 78, 194, {131, 169, 0}},    {1025, 38, 194, {225, 224, 0}},    {1026, 117, 194, {227, 226, 0}},
    {1066, 38, 216, {243, 244, 0}},    {1048, 272, 173, {202, 202, 202}}, {1024, 99, 219, {176, 178, 0}},
    {1047, 217, 93, {212, 214, 213}},  {1005, 194, 201, {160, 158, 174}}, {1020, 138, 219, {165, 163, 179}},
    {1006, 172, 154, {157, 155, 177}}, {1000, 241, 4, {162, 161, 0}},     {1001, 259, 4, {154, 168, 0}},
    {1004, 319, 93, {130, 153, 180}},  {1003, 250, 93, {167, 166, 0}},    {1002, 285, 93, {151, 150, 0}},
    {1060, 282, 38, {217, 215, 216}},  {1071, 323, 198, {247, 249, 0}},   {1065, 252, 235, {228, 229, 0}},
};

// The areas the panel paints itself. The clock's seven digit cells (13 pixels each, from the
// rectangle's left edge) reach one column past its 90 pixels.
struct Area {
  const char* name;
  QRect rect;
};

const Area kAreas[] = {
    {"status", QRect(58, 31, 206, 32)},
    {"clock", QRect(248, 131, 91, 33)},
    {"output track", QRect(222, 73, 100, 12)},
    {"input track", QRect(53, 73, 100, 12)},
};

struct Named {
  std::string name;
  QRect rect;
};

std::vector<Named> EverythingOnThePanel()
{
  std::vector<Named> all;
  for (const Button& button : kButtons) {
    QImage image = resources::LoadBitmap(button.bitmaps[0]);
    all.push_back({"button " + std::to_string(button.id), QRect(QPoint(button.x, button.y), image.size())});
  }
  for (const Area& area : kAreas)
    all.push_back({area.name, area.rect});
  return all;
}

class PanelArtwork : public ::testing::Test {
 protected:
  QImage background = resources::LoadBitmap(resources::IDB_PANEL_BACKGROUND);
};

TEST_F(PanelArtwork, BackgroundIsOneOpaqueRunPerRow)
{
  ASSERT_EQ(background.size(), QSize(364, 264));
  int opaqueRows = 0;
  for (int y = 0; y < background.height(); ++y) {
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < background.width(); ++x) {
      bool opaque = Rgb(background, x, y) != kGreen;
      if (opaque && !inRun)
        ++runs;
      inRun = opaque;
    }
    EXPECT_LE(runs, 1) << "row " << y;
    if (runs == 1)
      ++opaqueRows;
  }
  EXPECT_EQ(opaqueRows, background.height());
  // the corners are cut away, the middle of each edge is the body
  EXPECT_EQ(Rgb(background, 0, 0), kGreen);
  EXPECT_EQ(Rgb(background, 363, 263), kGreen);
  EXPECT_NE(Rgb(background, 182, 0), kGreen);
  EXPECT_NE(Rgb(background, 0, 132), kGreen);
}

TEST_F(PanelArtwork, EverythingLiesInsideTheShape)
{
  for (const Named& item : EverythingOnThePanel()) {
    ASSERT_FALSE(item.rect.isEmpty()) << item.name;
    ASSERT_TRUE(background.rect().contains(item.rect)) << item.name;
    int keyPixels = 0;
    for (int y = item.rect.top(); y <= item.rect.bottom(); ++y)
      for (int x = item.rect.left(); x <= item.rect.right(); ++x)
        if (Rgb(background, x, y) == kGreen)
          ++keyPixels;
    EXPECT_EQ(keyPixels, 0) << item.name;
  }
}

TEST_F(PanelArtwork, NothingOverlaps)
{
  std::vector<Named> all = EverythingOnThePanel();
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = i + 1; j < all.size(); ++j)
      EXPECT_FALSE(all[i].rect.intersects(all[j].rect)) << all[i].name << " overlaps " << all[j].name;
}

TEST_F(PanelArtwork, ButtonImagesShareTheirSizeAndHoldNoKeyColour)
{
  for (const Button& button : kButtons) {
    QImage first = resources::LoadBitmap(button.bitmaps[0]);
    ASSERT_FALSE(first.isNull()) << button.id;
    for (int id : button.bitmaps) {
      if (id == 0)
        continue;
      QImage image = resources::LoadBitmap(id);
      ASSERT_FALSE(image.isNull()) << id;
      EXPECT_EQ(image.size(), first.size()) << "button " << button.id << " bitmap " << id;
      int keyPixels = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (Rgb(image, x, y) == kGreen)
            ++keyPixels;
      EXPECT_EQ(keyPixels, 0) << "bitmap " << id;
    }
    // the three pictures of a button differ where it has them
    if (button.bitmaps[0] != button.bitmaps[1]) {
      EXPECT_NE(first, resources::LoadBitmap(button.bitmaps[1])) << button.id;
    }
  }
}

TEST_F(PanelArtwork, VideoSwitchPicturesFitTheSwitchAndHoldNoBlack)
{
  QImage on = resources::LoadBitmap(resources::IDB_VIDEO_ON);
  QImage off = resources::LoadBitmap(resources::IDB_VIDEO_OFF);
  ASSERT_EQ(on.size(), off.size());
  EXPECT_NE(on, off);
  for (const QImage& image : {on, off})
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        EXPECT_NE(Rgb(image, x, y), kBlack);
        EXPECT_NE(Rgb(image, x, y), kGreen);
      }
}

TEST_F(PanelArtwork, DisplayPicturesHaveTheirSizes)
{
  struct Case {
    int id;
    QSize size;
  };
  const Case cases[] = {
      {170, {143, 15}}, {232, {90, 33}}, {233, {206, 32}}, {234, {59, 15}}, {235, {21, 17}},
      {237, {32, 16}},  {238, {32, 16}}, {240, {32, 16}},  {241, {16, 8}},  {242, {100, 12}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resources::LoadBitmap(c.id).size(), c.size) << c.id;
}

TEST_F(PanelArtwork, ImageListCellsAreOpaque)
{
  // The image lists take black as their mask colour: a black pixel would let the picture
  // beneath show through, and a clock digit would not cover the one it replaces.
  for (int id : {170, 237, 238, 240}) {
    QImage image = resources::LoadBitmap(id);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        ASSERT_NE(Rgb(image, x, y), kBlack) << id << " at " << x << "," << y;
  }
}

TEST_F(PanelArtwork, ClockDigitsDifferAndKeepTheirLastColumnDark)
{
  QImage digits = resources::LoadBitmap(resources::IDB_CLOCK_DIGITS);
  QImage clock = resources::LoadBitmap(resources::IDB_CLOCK_BACKGROUND);
  std::vector<QImage> cells;
  for (int i = 0; i < 11; ++i)
    cells.push_back(digits.copy(13 * i, 0, 13, 15));
  for (int i = 0; i < 11; ++i)
    for (int j = i + 1; j < 11; ++j)
      EXPECT_NE(cells[i], cells[j]) << i << " vs " << j;
  // a clock clipped to its 90 pixels cuts the seventh cell's last column: it holds only the
  // display's glass, as does the clock background at the same rows
  for (int i = 0; i < 11; ++i)
    for (int y = 0; y < 15; ++y)
      EXPECT_EQ(Rgb(cells[i], 12, y), Rgb(clock, 89, 11 + y)) << "cell " << i << " row " << y;
}

TEST_F(PanelArtwork, PicturesBlendIntoWhatTheyCover)
{
  // The idle picture and the icons sit on the status area's glass at (2,9); the placeholder on
  // the clock's glass at (10,11); the knob on the track at its middle. Their corner pixels are
  // those of the picture beneath.
  QImage status = resources::LoadBitmap(resources::IDB_STATUS_BACKGROUND);
  QImage clock = resources::LoadBitmap(resources::IDB_CLOCK_BACKGROUND);
  QImage idle = resources::LoadBitmap(resources::IDB_IDLE_PICTURE);
  EXPECT_EQ(Rgb(idle, 0, 0), Rgb(status, 2, 9));
  EXPECT_EQ(Rgb(idle, 20, 16), Rgb(status, 22, 25));
  for (int id : {237, 238, 240}) {
    QImage icons = resources::LoadBitmap(id);
    EXPECT_EQ(Rgb(icons, 0, 0), Rgb(status, 2, 9)) << id;
    EXPECT_EQ(Rgb(icons, 16, 15), Rgb(status, 2, 24)) << id;
  }
  QImage placeholder = resources::LoadBitmap(resources::IDB_CLOCK_PLACEHOLDER);
  EXPECT_EQ(Rgb(placeholder, 58, 0), Rgb(clock, 68, 11));
}

}  // namespace

namespace {

// The panel as it looks with every button in one of its pictures (0 first, 1 second, 2 third or
// nothing), written into <build tree>/screens for review.
QImage ComposePanel(int picture)
{
  QImage panel = resources::LoadBitmap(resources::IDB_PANEL_BACKGROUND);
  QPainter painter(&panel);
  for (const Button& button : kButtons) {
    int id = button.bitmaps[picture];
    if (id != 0)
      painter.drawImage(QPoint(button.x, button.y), resources::LoadBitmap(id));
  }
  QImage icons = resources::LoadBitmap(resources::IDB_IN_CALL_ICONS);
  painter.drawImage(QPoint(58, 31), resources::LoadBitmap(resources::IDB_STATUS_BACKGROUND));
  painter.drawImage(QPoint(60, 40), icons, QRect(0, 0, 16, 16));
  painter.setPen(Qt::white);
  painter.drawText(QRect(76, 31, 188, 32), Qt::AlignCenter, QStringLiteral("8613912345678"));
  QImage digits = resources::LoadBitmap(resources::IDB_CLOCK_DIGITS);
  const QString clock = QStringLiteral("1:23:45");
  for (int i = 0; i < clock.size(); ++i) {
    int cell = clock[i] == QLatin1Char(':') ? 10 : clock[i].digitValue();
    painter.drawImage(QPoint(248 + 13 * i, 142), digits, QRect(13 * cell, 0, 13, 15));
  }
  return panel;
}

TEST_F(PanelArtwork, ComposedPanelForReview)
{
  QDir dir(QStringLiteral(ORVANE_BINARY_DIR "/screens"));
  dir.mkpath(QStringLiteral("."));
  const char* names[] = {"artwork_panel_hover", "artwork_panel_rest", "artwork_panel_disabled"};
  for (int picture = 0; picture < 3; ++picture) {
    QImage panel = ComposePanel(picture);
    EXPECT_EQ(panel.size(), background.size());
    EXPECT_TRUE(panel.save(dir.filePath(QString::fromLatin1(names[picture]) + ".png")));
  }
}

}  // namespace
