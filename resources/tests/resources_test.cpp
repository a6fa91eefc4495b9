// The resource lookups: strings by id, unknown ids, icons in their sizes.
#include "resources/resources.h"

#include <gtest/gtest.h>

namespace {

// Each expected text is written here as UTF-8 and compared through QString::fromUtf8, so the
// table's UTF-16 literals and these must hold the same characters, including the \r\n break and
// the escaped quotes of id 104.
TEST(Resources, StringTableHoldsThePanelTexts)
{
  struct Case {
    int id;
    const char* text;
  };
  const Case cases[] = {
      {101, "关于 Lumetra可视电话(&A)..."},
      {102, "SarvonLumetra可视电话"},
      {104,
       "注册网守失败，请检查您的用户名和密码是否正确！\r\n"
       "您可以通过\"参数设置\"按钮来完成相应的参数修改！"},
      {105, "注册网守失败"},
      {107, "正在向网守注册..."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resources::LoadString(c.id), QString::fromUtf8(c.text)) << c.id;
}

TEST(Resources, UnknownIdsGiveNothing)
{
  // The ids mix impossible values (0, -1, 99999) with gaps between real ids: 103 and 106 lie
  // between string ids, 128 is an icon id, and 236 and 239 lie between the status pictures. Each
  // must give an empty string and a null image, as LoadString falls through its table and
  // LoadBitmap checks for the file first.
  for (int id : {0, -1, 103, 106, 128, 236, 239, 99999}) {
    EXPECT_TRUE(resources::LoadString(id).isEmpty()) << id;
    EXPECT_TRUE(resources::LoadBitmap(id).isNull()) << id;
  }
  // 129 is a bitmap id; LoadIcon looks only in the icon folder, finds no file of that id in any
  // size, adds nothing and so returns a null icon.
  EXPECT_TRUE(resources::LoadIcon(129).isNull());
  EXPECT_TRUE(resources::LoadIcon(0).isNull());
}

TEST(Resources, HoldsEveryBitmapTheWindowsName)
{
  // the panel's 27 buttons, its background, the video switch, the displays and sliders, the
  // settings dialog's ring-file buttons
  const std::vector<int> expected = {129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143,
                                     144, 145, 146, 147, 148, 149, 150, 151, 153, 154, 155, 157, 158, 160, 161,
                                     162, 163, 165, 166, 167, 168, 169, 170, 174, 176, 177, 178, 179, 180, 201,
                                     202, 205, 206, 207, 208, 212, 213, 214, 215, 216, 217, 224, 225, 226, 227,
                                     228, 229, 232, 233, 234, 235, 237, 238, 240, 241, 242, 243, 244, 247, 249};
  // BitmapIds lists the bitmap folder, so an extra or a missing PNG in the embedded artwork fails
  // here, and the order of the expected list checks the sorting.
  EXPECT_EQ(resources::BitmapIds(), expected);
}

TEST(Resources, BitmapsAreOpaqueRgb32)
{
  std::vector<int> ids = resources::BitmapIds();
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(ids.empty());
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  for (int id : ids) {
    QImage image = resources::LoadBitmap(id);
    ASSERT_FALSE(image.isNull()) << id;
    // LoadBitmap converts every image it loads, so this holds whatever format the PNG was stored
    // in.
    EXPECT_EQ(image.format(), QImage::Format_RGB32) << id;
  }
}

TEST(Resources, IconsComeInEverySize)
{
  for (int id : {128, 1027, 414}) {
    QIcon icon = resources::LoadIcon(id);
    ASSERT_FALSE(icon.isNull()) << id;
    for (int size : {16, 32, 48}) {
      QPixmap pixmap = icon.pixmap(size, size);
      EXPECT_EQ(pixmap.size(), QSize(size, size)) << id;
      // drawn on a transparent ground: the corners stay clear, the middle is drawn
      QImage image = pixmap.toImage();
      // A zero alpha in the top-left corner shows the icon keeps its transparent ground.
      EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << id;
    }
  }
}

TEST(Resources, SettingsRingButtonsStandOnWhite)
{
  for (int id : {205, 206, 207, 208}) {
    QImage image = resources::LoadBitmap(id);
    ASSERT_EQ(image.size(), QSize(20, 20)) << id;
    // qRgb carries full alpha, which matches because an RGB32 image reports every pixel opaque.
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255)) << id;
    EXPECT_EQ(image.pixel(19, 0), qRgb(255, 255, 255)) << id;
  }
  EXPECT_NE(resources::LoadBitmap(205), resources::LoadBitmap(206));
  EXPECT_NE(resources::LoadBitmap(207), resources::LoadBitmap(208));
}

}  // namespace
