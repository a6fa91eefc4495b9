// The main panel's 27 buttons: command ids, positions, tooltips and bitmaps, in the order the
// panel skins them.
#pragma once

#include <array>

namespace panel {

enum PanelButtonId : int {
  IDC_MINIMIZE = 1000,
  IDC_CLOSE = 1001,
  IDC_ADDRESS_BOOK = 1002,
  IDC_OPTIONS = 1003,
  IDC_TEXT_CHAT = 1004,
  IDC_HANG_UP = 1005,
  IDC_DIAL = 1006,
  IDC_DIGIT_0 = 1010,
  IDC_DIGIT_1 = 1011,
  IDC_DIGIT_2 = 1012,
  IDC_DIGIT_3 = 1013,
  IDC_DIGIT_4 = 1014,
  IDC_DIGIT_5 = 1015,
  IDC_DIGIT_6 = 1016,
  IDC_DIGIT_7 = 1017,
  IDC_DIGIT_8 = 1018,
  IDC_DIGIT_9 = 1019,
  IDC_REDIAL = 1020,
  IDC_DELETE_DIGIT = 1024,
  IDC_KEY_HASH = 1025,
  IDC_KEY_STAR = 1026,
  IDC_PREVIEW = 1047,
  IDC_VIDEO_SWITCH = 1048,
  IDC_CALL_HISTORY = 1060,
  IDC_ABOUT = 1065,
  IDC_ENTER = 1066,
  IDC_ONLINE_UPDATE = 1071,
};

// Key colour of the panel's button bitmaps.
inline constexpr unsigned kButtonKeyColour = 0x00FF00;

struct ButtonSkin {
  int id;
  int x, y;             // top-left corner, client pixels
  const char* tooltip;  // UTF-8
  int bitmaps[3];       // normal, hover/pressed, disabled (0: none)
};

inline constexpr std::array<ButtonSkin, 27> kButtonSkins = {{
    {IDC_DIGIT_1, 38, 128, "1", {133, 132, 0}},
    {IDC_DIGIT_2, 78, 128, "2", {135, 134, 0}},
    {IDC_DIGIT_3, 117, 128, "3", {137, 136, 0}},
    {IDC_DIGIT_4, 38, 150, "4", {139, 138, 0}},
    {IDC_DIGIT_5, 78, 150, "5", {141, 140, 0}},
    {IDC_DIGIT_6, 117, 150, "6", {143, 142, 0}},
    {IDC_DIGIT_7, 38, 172, "7", {145, 144, 0}},
    {IDC_DIGIT_8, 78, 172, "8", {147, 146, 0}},
    {IDC_DIGIT_9, 117, 172, "9", {149, 148, 0}},
    {IDC_DIGIT_0, 78, 194, "0", {131, 169, 0}},
    {IDC_KEY_HASH, 38, 194, "#", {225, 224, 0}},
    {IDC_KEY_STAR, 117, 194, "*", {227, 226, 0}},
    {IDC_ENTER, 38, 216, "输入", {243, 244, 0}},
    {IDC_VIDEO_SWITCH, 272, 173, "视频呼叫开关", {202, 202, 202}},
    {IDC_DELETE_DIGIT, 99, 219, "清空号码", {176, 178, 0}},
    {IDC_PREVIEW, 217, 93, "预览本地视频", {212, 214, 213}},
    {IDC_HANG_UP, 194, 201, "挂断", {160, 158, 174}},
    {IDC_REDIAL, 138, 219, "重拨", {165, 163, 179}},
    {IDC_DIAL, 172, 154, "拨号", {157, 155, 177}},
    {IDC_MINIMIZE, 241, 4, "最小化", {162, 161, 0}},
    {IDC_CLOSE, 259, 4, "关闭", {154, 168, 0}},
    {IDC_TEXT_CHAT, 319, 93, "文本聊天", {130, 153, 180}},
    {IDC_OPTIONS, 250, 93, "参数设置", {167, 166, 0}},
    {IDC_ADDRESS_BOOK, 285, 93, "地址薄", {151, 150, 0}},
    {IDC_CALL_HISTORY, 282, 38, "拨号记录", {217, 215, 216}},
    {IDC_ONLINE_UPDATE, 323, 198, "在线升级", {247, 249, 0}},
    {IDC_ABOUT, 252, 235, "关于Lumetra", {228, 229, 0}},
}};

// The row of a button id; null for an id that is not a panel button.
inline constexpr const ButtonSkin* SkinOf(int id)
{
  for (const ButtonSkin& skin : kButtonSkins)
    if (skin.id == id)
      return &skin;
  return nullptr;
}

// The dial button as the answer button while a call rings.
inline constexpr ButtonSkin kAnswerSkin = {IDC_DIAL, 172, 154, "接听", {157, 155, 177}};

}  // namespace panel
