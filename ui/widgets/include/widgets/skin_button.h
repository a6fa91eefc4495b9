// SkinButton: a push button drawn entirely from bitmaps, the stuff the skinned windows are built
// from. It shows its first image while the pointer is over it or it is pressed, its second image
// at rest (the first when there is no second) and, in the panel variant, its third image while
// disabled (nothing without a third). A pressed button draws its image, and the dialog variant
// its caption, 1 pixel right and down. Each image carries a key colour:
//   - panel variant: images are copied as they are, key-colour pixels show black; nothing is
//     painted under the image, so where no image is drawn the window behind shows;
//   - dialog variant: key-colour pixels let what lies under the button show through; the caption
//     (the button's text) is drawn right of the image; in transparent mode the button paints a
//     copy of its parent's pixels under it, taken at its first paint and kept until
//     SetTransparent or a palette (system colour) change.
// Hover and press frames (1-pixel raised or sunken edges) are drawn when SetFocusFrame allows.
// The tooltip (at most 400 pixels wide) shows the text of SetTipText while it is active.
//
//   LoadBitmaps / SetBitmaps   replace all images (0 / null = absent); 0 ok, 1 no size, 2 no mask
//   FitToContent               the button takes its first image's size
//   SetTransparent             transparent mode on, background copy discarded
//   SetTipText                 tooltip text and activation; a null text changes nothing
//   SetFocusFrame              hover and press frames on or off
//   SetButtonStyle             push-button type bits: 1 default push button, 0 plain
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>

#include <array>

namespace widgets {

class SkinButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Variant { Panel, Dialog };

  // Constants of the drawing.
  static constexpr int kPressOffset = 1;
  static constexpr int kToolTipMaxWidth = 400;

  explicit SkinButton(QWidget* parent = nullptr, Variant variant = Variant::Panel);
  ~SkinButton() override;

  int LoadBitmaps(int first, QRgb firstKey, int second = 0, QRgb secondKey = 0, int third = 0, QRgb thirdKey = 0);
  int SetBitmaps(const QImage& first, QRgb firstKey, const QImage& second = QImage(), QRgb secondKey = 0,
                 const QImage& third = QImage(), QRgb thirdKey = 0);
  void FitToContent();
  void SetTransparent(bool repaint = true);
  void SetTipText(const QString& text, bool activate = true);
  void SetFocusFrame(bool draw, bool repaint = true);
  void SetButtonStyle(unsigned style);

  Variant ButtonVariant() const { return variant_; }
  bool IsDefault() const { return isDefault_; }
  bool IsHovering() const { return hovering_; }
  bool IsTransparent() const { return transparent_; }
  bool DrawsFrames() const { return drawFrames_; }
  // Images 0 (first) to 2 (third): the image as drawn (key colour already black) and its
  // mask (1 where the loaded image had its key colour); null when absent.
  int ImageCount() const;
  QImage Image(int index) const;
  QImage Mask(int index) const;
  // The tooltip: its text, whether it is active, and how many tools it knows (0 or 1).
  QString TipText() const { return tipText_; }
  bool IsTipActive() const { return tipActive_; }
  int ToolCount() const { return toolCount_; }
  bool HasBackgroundCopy() const { return !backgroundCopy_.isNull(); }

  QSize sizeHint() const override;

 protected:
  // The drawing steps, in this order, on every paint.
  virtual void PaintBorder(QPainter& painter);
  virtual void PaintBitmap(QPainter& painter, QRect& captionArea);
  virtual void PaintCaption(QPainter& painter, const QRect& captionArea);

  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct SkinImage {
    QImage drawn;  // panel: key colour made black; dialog: key colour made transparent
    QImage mask;   // monochrome, 1 where the image had its key colour
    QRgb key = 0;
    bool Present() const { return !drawn.isNull(); }
  };

  int MakeImage(const QImage& source, QRgb key, SkinImage& out) const;
  void ReleaseImages();
  void CancelHover();
  void PaintParentBackground(QPainter& painter);
  void MoveFocusOn();
  void ShowToolTip(const QPoint& globalPos);

  Variant variant_;
  std::array<SkinImage, 3> images_;
  bool hovering_ = false;
  bool isDefault_ = false;
  bool transparent_ = false;
  bool drawFrames_ = true;
  QColor captionColour_;
  QPixmap backgroundCopy_;
  QString tipText_;
  bool tipActive_ = false;
  int toolCount_ = 0;
};

}  // namespace widgets
