// SkinButton: a push button drawn entirely from bitmaps.
#include "widgets/skin_button.h"

#include "resources/resources.h"

#include <QFocusEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace widgets {
namespace {

// Masks off the alpha byte, so the key colour and image pixels are compared by red, green and blue
// alone.
constexpr QRgb kRgbMask = 0x00FFFFFF;
// Only the low five bits of a style pick the button type; SetButtonStyle ignores the rest, so 0x21
// counts as type 1.
constexpr unsigned kButtonTypeBits = 0x1F;
constexpr unsigned kDefaultPushButton = 1;
constexpr unsigned kPushButton = 0;

}  // namespace

// Mouse tracking lets mouseMoveEvent see moves with no button held, which is what turns hovering
// on; the caption colour is cached here and refreshed only on a palette change.
SkinButton::SkinButton(QWidget* parent, Variant variant) : QAbstractButton(parent), variant_(variant)
{
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  captionColour_ = palette().color(QPalette::ButtonText);
  // A click takes the keyboard focus before anyone else hears of it.
  connect(this, &QAbstractButton::clicked, this, [this] { setFocus(Qt::MouseFocusReason); });
}

SkinButton::~SkinButton() = default;

int SkinButton::LoadBitmaps(int first, QRgb firstKey, int second, QRgb secondKey, int third, QRgb thirdKey)
{
  // An id of 0 means an absent image, so resources are asked only for non-zero ids.
  auto load = [](int id) { return id == 0 ? QImage() : resources::LoadBitmap(id); };
  // The dialog variant has no disabled image, so its third id is never loaded.
  QImage thirdImage = variant_ == Variant::Panel ? load(third) : QImage();
  return SetBitmaps(load(first), firstKey, load(second), secondKey, thirdImage, thirdKey);
}

int SkinButton::SetBitmaps(const QImage& first, QRgb firstKey, const QImage& second, QRgb secondKey,
                           const QImage& third, QRgb thirdKey)
{
  // Any failure leaves the button with no images at all; a partial set never survives.
  ReleaseImages();
  const QImage* sources[3] = {&first, &second, &third};
  const QRgb keys[3] = {firstKey, secondKey, thirdKey};
  // The dialog variant keeps at most two images, so a third image passed to it is dropped.
  const int count = variant_ == Variant::Panel ? 3 : 2;
  // Without a first image nothing is kept, even if the others are given, and the result is still
  // 0.
  if (!first.isNull()) {
    for (int i = 0; i < count; ++i) {
      if (sources[i]->isNull())
        continue;
      // Absent second or third images are skipped; the first failing image's code (1 or 2) is
      // returned after everything is released.
      int result = MakeImage(*sources[i], keys[i], images_[i]);
      if (result != 0) {
        ReleaseImages();
        update();
        return result;
      }
    }
  }
  update();
  return 0;
}

int SkinButton::MakeImage(const QImage& source, QRgb key, SkinImage& out) const
{
  // A zero-sized image gives code 1; a conversion or allocation that yields a null image gives
  // code 2.
  if (source.width() <= 0 || source.height() <= 0)
    return 1;
  QImage rgb = source.convertToFormat(QImage::Format_RGB32);
  QImage mask(rgb.size(), QImage::Format_Mono);
  if (rgb.isNull() || mask.isNull())
    return 2;
  mask.fill(0);
  // The panel copy shares rgb's data until scanLine below writes to it, which detaches it, so rgb
  // keeps the original colours for the comparison.
  QImage drawn = variant_ == Variant::Panel ? rgb : rgb.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (drawn.isNull())
    return 2;
  // Key-colour pixels: 1 in the mask; black in a panel image, see-through in a dialog image.
  const QRgb keyColour = key & kRgbMask;
  const QRgb cleared = variant_ == Variant::Panel ? qRgb(0, 0, 0) : qRgba(0, 0, 0, 0);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    auto* outRow = reinterpret_cast<QRgb*>(drawn.scanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      // A key of 0xFF00FF00 and a pixel of 0x0000FF00 match, because both are compared through
      // kRgbMask.
      if ((in[x] & kRgbMask) == keyColour) {
        mask.setPixel(x, y, 1);
        outRow[x] = cleared;
      }
    }
  }
  out.drawn = drawn;
  out.mask = mask;
  out.key = keyColour;
  return 0;
}

void SkinButton::ReleaseImages()
{
  for (SkinImage& image : images_)
    image = SkinImage();
}

int SkinButton::ImageCount() const
{
  int count = 0;
  for (const SkinImage& image : images_)
    count += image.Present() ? 1 : 0;
  return count;
}

QImage SkinButton::Image(int index) const
{
  // Indices outside 0 to 2 give a null image instead of reaching past the array.
  return index >= 0 && index < 3 ? images_[index].drawn : QImage();
}

QImage SkinButton::Mask(int index) const
{
  return index >= 0 && index < 3 ? images_[index].mask : QImage();
}

void SkinButton::FitToContent()
{
  if (!images_[0].Present())
    return;
  // Without a first image the size is left alone.
  resize(images_[0].drawn.size());
}

void SkinButton::SetTransparent(bool repaint)
{
  transparent_ = true;
  // Dropping the copy makes the next paint take a fresh one from the parent.
  backgroundCopy_ = QPixmap();
  if (repaint)
    update();
}

void SkinButton::SetTipText(const QString& text, bool activate)
{
  // A null string leaves text, activation and tool count as they were; an empty but non-null one
  // is stored, and the ToolTip handler then shows nothing.
  if (text.isNull())
    return;
  toolCount_ = 1;
  tipText_ = text;
  tipActive_ = activate;
}

void SkinButton::SetFocusFrame(bool draw, bool repaint)
{
  drawFrames_ = draw;
  if (repaint)
    update();
}

void SkinButton::SetButtonStyle(unsigned style)
{
  unsigned type = style & kButtonTypeBits;
  // Types other than 0 and 1 leave the default flag as it was, though the button is still
  // repainted.
  if (type == kDefaultPushButton)
    isDefault_ = true;
  else if (type == kPushButton)
    isDefault_ = false;
  update();
}

QSize SkinButton::sizeHint() const
{
  // With no first image the hint falls back to 16 by 16.
  if (!images_[0].Present())
    return QSize(16, 16);
  QSize size = images_[0].drawn.size();
  // Only the dialog variant draws the caption, so only it widens the hint by the text's width plus
  // 4 pixels of spacing.
  if (variant_ == Variant::Dialog && !text().isEmpty())
    size.rwidth() += fontMetrics().horizontalAdvance(text()) + 4;
  return size;
}

void SkinButton::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  // The parent copy goes down first so the border, image and caption are drawn over it.
  if (transparent_ && variant_ == Variant::Dialog)
    PaintParentBackground(painter);
  PaintBorder(painter);
  QRect captionArea = rect();
  // PaintBitmap narrows captionArea to the part right of the image, which PaintCaption then uses.
  PaintBitmap(painter, captionArea);
  PaintCaption(painter, captionArea);
}

void SkinButton::PaintBorder(QPainter& painter)
{
  if (!drawFrames_)
    return;
  bool pressed = isDown();
  if (!pressed && !hovering_)
    return;
  QColor shadow = palette().color(QPalette::Dark);
  QColor highlight = palette().color(QPalette::Light);
  QColor topLeft = pressed ? shadow : highlight;
  QColor bottomRight = pressed ? highlight : shadow;
  const int right = width() - 1, bottom = height() - 1;
  // The top and left edges stop one pixel short so the bottom-right corner belongs to the bottom
  // and right edges; on a 20 by 10 button the top edge covers x 0 to 18 and the bottom one x 0 to
  // 19 at y 9.
  painter.fillRect(QRect(0, 0, width() - 1, 1), topLeft);
  painter.fillRect(QRect(0, 0, 1, height() - 1), topLeft);
  painter.fillRect(QRect(0, bottom, width(), 1), bottomRight);
  painter.fillRect(QRect(right, 0, 1, height()), bottomRight);
}

void SkinButton::PaintBitmap(QPainter& painter, QRect& captionArea)
{
  if (!images_[0].Present())
    return;
  const bool pressed = isDown();
  // Hover or press shows image 0; at rest image 1 is shown, or image 0 when there is no second
  // image.
  int chosen = (pressed || hovering_) ? 0 : (images_[1].Present() ? 1 : 0);
  const QImage& image = images_[chosen].drawn;
  int x = 0;
  // With a caption the image sits at the left edge. Without one it is centred, so a 24-pixel image
  // on a 40-pixel button lands at x 8, or x 9 while pressed.
  if (!text().isEmpty())
    captionArea.setLeft(captionArea.left() + image.width());
  else
    x = (width() - image.width()) / 2;
  int y = (height() - image.height()) / 2;
  if (pressed) {
    x += kPressOffset;
    y += kPressOffset;
  }
  // A disabled panel button draws its third image where the chosen one would go, or draws nothing
  // at all.
  if (variant_ == Variant::Panel && !isEnabled()) {
    if (images_[2].Present())
      painter.drawImage(QPoint(x, y), images_[2].drawn);
    return;
  }
  painter.drawImage(QPoint(x, y), image);
}

void SkinButton::PaintCaption(QPainter& painter, const QRect& captionArea)
{
  if (variant_ != Variant::Dialog || text().isEmpty())
    return;
  QRect area = captionArea;
  if (isDown())
    area.translate(kPressOffset, kPressOffset);
  // The caption is measured wrapped to the area's width with a practically unbounded height, then
  // centred in both directions within the area.
  QRect measured = painter.fontMetrics().boundingRect(QRect(0, 0, area.width(), 0xFFFF), Qt::TextWordWrap, text());
  QRect placed(area.left() + (area.width() - measured.width()) / 2,
               area.top() + (area.height() - measured.height()) / 2, measured.width(), measured.height());
  painter.setPen(captionColour_);
  painter.drawText(placed, Qt::TextWordWrap | Qt::AlignHCenter, text());
}

void SkinButton::PaintParentBackground(QPainter& painter)
{
  QWidget* parent = parentWidget();
  if (!parent)
    return;
  if (backgroundCopy_.isNull()) {
    // The parent's own drawing under the button, without its other children.
    QPixmap copy(size());
    copy.fill(Qt::transparent);
    // Only the parent's own background under the button's geometry is rendered, without any
    // children, so this button and its siblings do not appear in the copy.
    parent->render(&copy, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    backgroundCopy_ = copy;
  }
  painter.drawPixmap(0, 0, backgroundCopy_);
}

bool SkinButton::event(QEvent* event)
{
  switch (event->type()) {
    case QEvent::ToolTip: {
      auto* help = static_cast<QHelpEvent*>(event);
      if (tipActive_ && toolCount_ > 0 && !tipText_.isEmpty())
        ShowToolTip(help->globalPos());
      else
        QToolTip::hideText();
      // The tooltip event is always consumed here, so the base class never shows a tooltip of its
      // own.
      return true;
    }
    case QEvent::Leave:
    case QEvent::WindowDeactivate: {
      // The base class handles the event first; the hover is cleared afterwards.
      bool handled = QAbstractButton::event(event);
      CancelHover();
      return handled;
    }
    default:
      return QAbstractButton::event(event);
  }
}

void SkinButton::ShowToolTip(const QPoint& globalPos)
{
  QString shown = tipText_;
  // Text wider than 400 pixels is wrapped in a fixed-width HTML table so the tip breaks into
  // lines; escaping keeps the text literal. Passing rect() keeps the tip up while the pointer
  // stays on the button.
  if (QFontMetrics(QToolTip::font()).horizontalAdvance(tipText_) > kToolTipMaxWidth) {
    shown = QStringLiteral("<table width=\"%1\"><tr><td>%2</td></tr></table>")
                .arg(kToolTipMaxWidth)
                .arg(tipText_.toHtmlEscaped());
  }
  QToolTip::showText(globalPos, shown, this, rect());
}

void SkinButton::mouseMoveEvent(QMouseEvent* event)
{
  QAbstractButton::mouseMoveEvent(event);
  // The moves over a button are the button's own, as a window's are; the window behind it
  // does not see them.
  event->accept();
  // A drag that started elsewhere does not light the button up.
  if ((event->buttons() & Qt::LeftButton) && !hovering_)
    return;
  if (rect().contains(event->position().toPoint())) {
    if (!hovering_) {
      hovering_ = true;
      update();
    }
  } else {
    // the button holds the mouse (pressed here, dragged off): the hover ends
    CancelHover();
  }
}

void SkinButton::mouseDoubleClickEvent(QMouseEvent* event)
{
  // Two quick clicks are two clicks: the second press counts as a press.
  mousePressEvent(event);
}

void SkinButton::focusOutEvent(QFocusEvent* event)
{
  QAbstractButton::focusOutEvent(event);
  // Losing focus also ends the hover look.
  CancelHover();
}

void SkinButton::changeEvent(QEvent* event)
{
  QAbstractButton::changeEvent(event);
  switch (event->type()) {
    case QEvent::EnabledChange:
      if (!isEnabled()) {
        // A button that is disabled passes the focus on before its hover look is cleared.
        MoveFocusOn();
        CancelHover();
      }
      break;
    case QEvent::ActivationChange:
      if (!isActiveWindow())
        CancelHover();
      break;
    case QEvent::PaletteChange:
      // A new palette may change the parent's colours, so the cached background copy is discarded
      // along with the old caption colour.
      backgroundCopy_ = QPixmap();
      captionColour_ = palette().color(QPalette::ButtonText);
      update();
      break;
    default:
      break;
  }
}

void SkinButton::CancelHover()
{
  // Repaints only when the hover state actually changes.
  if (!hovering_)
    return;
  hovering_ = false;
  update();
}

void SkinButton::MoveFocusOn()
{
  QWidget* parent = parentWidget();
  // Walks the focus chain once around, stopping when it comes back to this button, and picks the
  // first enabled, tab-focusable widget that is visible in the window and lies under this button's
  // parent.
  for (QWidget* next = nextInFocusChain(); next && next != this; next = next->nextInFocusChain()) {
    bool tabStop = (next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisibleTo(window());
    if (tabStop && parent && parent->isAncestorOf(next)) {
      next->setFocus(Qt::TabFocusReason);
      return;
    }
  }
  // If no such widget is found, the parent takes the focus; a button without a parent leaves the
  // focus alone.
  if (parent)
    parent->setFocus(Qt::OtherFocusReason);
}

}  // namespace widgets
