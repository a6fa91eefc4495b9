// The geometry the panel's artwork is drawn for: the window's size, the place and size of every
// button (top-left corners as the panel places them), the displays and the slider tracks, in
// client pixels of the panel. Rectangles exclude their right and bottom edges.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>

namespace artgen {

inline constexpr int kPanelWidth = 364;
inline constexpr int kPanelHeight = 264;
inline constexpr int kShapeRadius = 22;

// What a button shows; each style has its own face and glyph.
enum class KeyFace {
  Digit,   // a dial-pad key with its character
  Text,    // a small key with a Chinese label
  Glyph,   // a function key with a symbol
  Dial,    // the green call key
  HangUp,  // the red hang-up key
  Title,   // minimise and close, on the body's top edge
  VideoSwitch,
};

enum class Symbol {
  None,
  Backspace,
  Camera,
  Gear,
  Book,
  Chat,
  History,
  Update,
  Minimise,
  Close,
};

struct KeyArt {
  int control;  // the panel's control id
  QPoint position;
  QSize size;
  int hover;     // first image: pointer over it or pressed
  int rest;      // second image
  int disabled;  // third image, 0 when the button has none
  KeyFace face;
  const char16_t* label;  // character or Chinese label (Digit, Text)
  Symbol symbol;
};

inline const std::array<KeyArt, 27>& PanelKeys()
{
  static const std::array<KeyArt, 27> keys = {{
      {1011, {38, 128}, {36, 20}, 133, 132, 0, KeyFace::Digit, u"1", Symbol::None},
      {1012, {78, 128}, {36, 20}, 135, 134, 0, KeyFace::Digit, u"2", Symbol::None},
      {1013, {117, 128}, {36, 20}, 137, 136, 0, KeyFace::Digit, u"3", Symbol::None},
      {1014, {38, 150}, {36, 20}, 139, 138, 0, KeyFace::Digit, u"4", Symbol::None},
      {1015, {78, 150}, {36, 20}, 141, 140, 0, KeyFace::Digit, u"5", Symbol::None},
      {1016, {117, 150}, {36, 20}, 143, 142, 0, KeyFace::Digit, u"6", Symbol::None},
      {1017, {38, 172}, {36, 20}, 145, 144, 0, KeyFace::Digit, u"7", Symbol::None},
      {1018, {78, 172}, {36, 20}, 147, 146, 0, KeyFace::Digit, u"8", Symbol::None},
      {1019, {117, 172}, {36, 20}, 149, 148, 0, KeyFace::Digit, u"9", Symbol::None},
      {1010, {78, 194}, {36, 20}, 131, 169, 0, KeyFace::Digit, u"0", Symbol::None},
      {1025, {38, 194}, {36, 20}, 225, 224, 0, KeyFace::Digit, u"#", Symbol::None},
      {1026, {117, 194}, {36, 20}, 227, 226, 0, KeyFace::Digit, u"*", Symbol::None},
      {1066, {38, 216}, {56, 20}, 243, 244, 0, KeyFace::Text, u"输入", Symbol::None},
      {1048, {272, 173}, {40, 20}, 202, 202, 202, KeyFace::VideoSwitch, nullptr, Symbol::Camera},
      {1024, {99, 219}, {36, 18}, 176, 178, 0, KeyFace::Glyph, nullptr, Symbol::Backspace},
      {1047, {217, 93}, {30, 30}, 212, 214, 213, KeyFace::Glyph, nullptr, Symbol::Camera},
      {1005, {194, 201}, {54, 44}, 160, 158, 174, KeyFace::HangUp, nullptr, Symbol::None},
      {1020, {138, 219}, {36, 18}, 165, 163, 179, KeyFace::Text, u"重拨", Symbol::None},
      {1006, {172, 154}, {54, 44}, 157, 155, 177, KeyFace::Dial, nullptr, Symbol::None},
      {1000, {241, 4}, {16, 16}, 162, 161, 0, KeyFace::Title, nullptr, Symbol::Minimise},
      {1001, {259, 4}, {16, 16}, 154, 168, 0, KeyFace::Title, nullptr, Symbol::Close},
      {1004, {319, 93}, {30, 30}, 130, 153, 180, KeyFace::Glyph, nullptr, Symbol::Chat},
      {1003, {250, 93}, {30, 30}, 167, 166, 0, KeyFace::Glyph, nullptr, Symbol::Gear},
      {1002, {285, 93}, {30, 30}, 151, 150, 0, KeyFace::Glyph, nullptr, Symbol::Book},
      {1060, {282, 38}, {30, 24}, 217, 215, 216, KeyFace::Glyph, nullptr, Symbol::History},
      {1071, {323, 198}, {30, 30}, 247, 249, 0, KeyFace::Glyph, nullptr, Symbol::Update},
      {1065, {252, 235}, {60, 20}, 228, 229, 0, KeyFace::Text, u"关于", Symbol::None},
  }};
  return keys;
}

// The video switch when switched off (the table's images show it on).
inline constexpr int kVideoOffBitmap = 201;

// Displays and sliders.
inline const QRect kStatusRect(58, 31, 206, 32);
inline const QPoint kStatusIconAt(2, 9);  // inside the status area
inline const QSize kIdlePictureSize(21, 17);
inline const QSize kStatusIconSize(16, 16);
inline const QRect kClockRect(248, 131, 90, 33);
inline constexpr int kClockDigitTop = 142;
inline const QSize kClockDigitSize(13, 15);
inline const QRect kClockPlaceholder(258, 142, 59, 15);
inline const QRect kOutputTrack(222, 73, 100, 12);
inline const QRect kInputTrack(53, 73, 100, 12);
inline const QSize kKnobSize(16, 8);
inline constexpr int kKnobTop = 2;  // inside the track

}  // namespace artgen
