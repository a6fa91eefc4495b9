// The panel's surface: the background, the status area with its blinking icons, the call clock
// and the two volume sliders, and the dragging of the sliders and of the window.
#include "panel/main_panel_dialog.h"

#include "panel_art.h"

#include "gui/dialog_layout.h"

#include <mixer/volume_slider.h>

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>

namespace panel {

namespace {

constexpr QPoint kIconInStatus{2, 9};
constexpr QPoint kPlaceholderAt{258, 142};
constexpr int kClockCellWidth = 13;
constexpr int kClockCellHeight = 15;
constexpr int kClockTop = 142;
constexpr int kColonCell = 10;

// Cell `index` of a strip of equally wide cells.
QImage Cell(const QImage& strip, int index, int width, int height)
{
  return strip.copy(index * width, 0, width, height);
}

QFont StatusFont()
{
  QFont font = gui::DialogFont();
  font.setPixelSize(14);
  font.setWeight(QFont::Normal);
  font.setBold(false);
  font.setItalic(false);
  font.setUnderline(false);
  return font;
}

}  // namespace

void MainPanelDialog::LoadImageLists()
{
  callingIcons_ = PanelBitmap(238);
  inCallIcons_ = PanelBitmap(240);
  ringingIcons_ = PanelBitmap(237);
  clockDigits_ = PanelBitmap(170);
  clockBackground_ = PanelBitmap(232);
  statusBackground_ = PanelBitmap(233);
  knobPicture_ = PanelBitmap(241);
  trackPicture_ = PanelBitmap(242);
}

void MainPanelDialog::RepaintStatus()
{
  DrawStatus(controller_->State());
  update(statusRect);
}

// Composes the status area off-screen: background, then by state a picture and a text. A call
// state shows the cell of its blinking icon that the controller's phase names; composing changes
// nothing.
void MainPanelDialog::DrawStatus(PanelState state)
{
  QImage picture(statusRect.size(), QImage::Format_RGB32);
  QPainter painter(&picture);
  painter.drawImage(0, 0, statusBackground_);
  painter.setFont(StatusFont());
  painter.setPen(Qt::white);
  QRect textRect(QPoint(0, 0), statusRect.size());
  const auto blink = [&](const QImage& icons) {
    painter.drawImage(kIconInStatus, Cell(icons, controller_->BlinkPhase(state) ? 1 : 0, 16, 16));
    textRect.setLeft(textRect.left() + 18);
  };
  // Offline and registering, the controller keeps the state's own text as the status text.
  const QString statusText = controller_->StatusText();
  QString text;
  bool drawText = true;
  switch (state) {
    case PANEL_OFFLINE:
    case PANEL_REGISTERING:
      text = statusText;
      break;
    case PANEL_IDLE:
      if (controller_->TypedDigits().empty()) {
        painter.drawImage(kIconInStatus, PanelBitmap(235));
        textRect.setLeft(textRect.left() + 23);
      }
      text = statusText;
      break;
    case PANEL_CALLING:
      blink(callingIcons_);
      text = statusText;
      break;
    case PANEL_RINGING:
      blink(ringingIcons_);
      text = statusText;
      break;
    case PANEL_IN_CALL:
      blink(inCallIcons_);
      text = statusText;
      break;
    case PANEL_PREVIEW:
      text = statusText;
      break;
    default:
      drawText = false;
      break;
  }
  if (drawText)
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text);
  painter.end();
  statusPicture_ = picture;
}

void MainPanelDialog::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  painter.drawImage(0, 0, backgroundBitmap_);
  PaintSlider(painter, SPEAKER);
  PaintSlider(painter, MICROPHONE);
  painter.drawImage(statusRect.topLeft(), statusPicture_);
  if (controller_->State() == PANEL_IN_CALL) {
    PaintClock(painter);
  } else {
    painter.drawImage(clockRect.topLeft(), clockBackground_);
    painter.drawImage(kPlaceholderAt, PanelBitmap(234));
  }
}

// "H:MM:SS" from digit cells at 13-pixel steps. From ten hours on the text is longer than the
// clock's rectangle; the cells are clipped to it, so nothing is drawn over the panel beside it.
void MainPanelDialog::PaintClock(QPainter& painter) const
{
  const int s = std::max(controller_->CallSeconds(), 0);
  const QString text = QString::asprintf("%d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60);
  painter.save();
  painter.setClipRect(clockRect);
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    const int cell = c == QLatin1Char(':') ? kColonCell : c.digitValue();
    painter.drawImage(clockRect.left() + kClockCellWidth * i, kClockTop,
                      Cell(clockDigits_, cell, kClockCellWidth, kClockCellHeight));
  }
  painter.restore();
}

// A slider without an available control is drawn faded into the background, as a disabled
// control looks.
void MainPanelDialog::PaintSlider(QPainter& painter, Slider slider) const
{
  const QRect track = TrackRect(slider);
  painter.save();
  if (!SliderEnabled(slider))
    painter.setOpacity(kDisabledSliderOpacity);
  painter.drawImage(track.topLeft(), trackPicture_);
  painter.drawImage(track.left() + KnobOffset(slider), track.top() + 2, knobPicture_);
  painter.restore();
}

// ---------------------------------------------------------------------------------------------
// Sliders

// The knob's offset for the control's level: (level - minimum) of (maximum - minimum) over the
// knob's travel, in 64-bit arithmetic, kept inside the travel. A control whose maximum is not
// above its minimum puts the knob at 0; a failed read (-1 below the range) leaves it where it is.
void MainPanelDialog::SetSliderPosition(int minimum, int maximum, int value, Slider slider)
{
  if (value == -1 && minimum > -1)
    return;
  (slider == SPEAKER ? outputKnobOffset_ : inputKnobOffset_) = KnobOffsetForLevel(minimum, maximum, value, kKnobTravel);
  update(TrackRect(slider));
}

int MainPanelDialog::KnobOffsetForX(Slider slider, int x) const
{
  const QRect track = TrackRect(slider);
  const int right = track.left() + track.width();
  if (x >= right - kKnobWidth)
    return right - track.left() - kKnobWidth;
  if (x <= track.left())
    return 0;
  return x - track.left();
}

void MainPanelDialog::DragKnobTo(Slider slider, int x)
{
  (slider == SPEAKER ? outputKnobOffset_ : inputKnobOffset_) = KnobOffsetForX(slider, x);
  update(TrackRect(slider));
  ApplySliderVolume(slider);
}

void MainPanelDialog::mousePressEvent(QMouseEvent* event)
{
  const QPoint point = event->position().toPoint();
  if (event->button() != Qt::LeftButton) {
    QDialog::mousePressEvent(event);
    return;
  }
  if (outputTrack.contains(point)) {
    // A slider without an available control takes no drag.
    if (SliderEnabled(SPEAKER))
      draggingOutput_ = true;
  } else if (inputTrack.contains(point)) {
    if (SliderEnabled(MICROPHONE))
      draggingInput_ = true;
  } else if (windowHandle() == nullptr || !windowHandle()->startSystemMove()) {
    // Without a window manager that moves windows, the panel follows the pointer itself.
    movingByHand_ = true;
    moveOffset_ = event->globalPosition().toPoint() - pos();
  }
  QDialog::mousePressEvent(event);
}

void MainPanelDialog::mouseMoveEvent(QMouseEvent* event)
{
  const int x = event->position().toPoint().x();
  if (draggingOutput_) {
    DragKnobTo(SPEAKER, x);
  } else if (draggingInput_) {
    DragKnobTo(MICROPHONE, x);
  } else if (movingByHand_) {
    move(event->globalPosition().toPoint() - moveOffset_);
  }
  QDialog::mouseMoveEvent(event);
}

void MainPanelDialog::mouseReleaseEvent(QMouseEvent* event)
{
  const int x = event->position().toPoint().x();
  if (draggingOutput_) {
    draggingOutput_ = false;
    DragKnobTo(SPEAKER, x);
  } else if (draggingInput_) {
    draggingInput_ = false;
    DragKnobTo(MICROPHONE, x);
  }
  movingByHand_ = false;
  QDialog::mouseReleaseEvent(event);
}

}  // namespace panel
