// Message boxes of the telephone, all shown through one replaceable function.
#include "gui/message_box.h"

#include "gui/window_frame.h"
#include "gui/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>

namespace gui {
namespace {

// A box wide enough for its whole caption and centred over its parent's window as it shows:
// QMessageBox sets its final size (the text wrapped to its width) in its own show event and again
// on every layout request (one follows the show), so the width is taken after each of them and
// the place after the show.
class PlacedMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override
  {
    QMessageBox::showEvent(event);
    FitCaption();
    PlaceOverParent(this);
  }

  bool event(QEvent* event) override
  {
    const bool handled = QMessageBox::event(event);
    if (event->type() == QEvent::LayoutRequest)
      FitCaption();
    return handled;
  }

 private:
  // The box's size is fixed: its minimum is the width it has, or is about to have.
  void FitCaption()
  {
    const int captionWidth = WidthForTitle(windowTitle());
    if (minimumWidth() < captionWidth)
      setFixedWidth(captionWidth);
  }
};

MessageBoxFunction& CurrentFunction()
{
  static MessageBoxFunction function;
  return function;
}

QMessageBox::StandardButtons ButtonsOf(unsigned type)
{
  switch (type & 0x0F) {
    case MB_OKCANCEL:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNOCANCEL:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO:
      return QMessageBox::Yes | QMessageBox::No;
    default:
      return QMessageBox::Ok;
  }
}

QMessageBox::Icon IconOf(unsigned type)
{
  switch (type & 0xF0) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int AnswerOf(int button, unsigned type)
{
  switch (button) {
    case QMessageBox::Ok:
      return IDOK;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    case QMessageBox::Cancel:
      return IDCANCEL;
    default:  // closed by the window manager
      if ((type & 0x0F) == MB_YESNO)
        return IDNO;
      if ((type & 0x0F) == MB_OK)
        return IDOK;
      return IDCANCEL;
  }
}

int ShowRealBox(const MessageBoxRequest& request)
{
  const std::unique_ptr<QMessageBox> box = MakeMessageBox(request);
  return AnswerOf(box->exec(), request.type);
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(const MessageBoxRequest& request)
{
  QString caption = request.caption.isEmpty() ? QApplication::applicationDisplayName() : request.caption;
  // A caption and a close box as every fixed-size dialog has, and the flag Qt gives a message box of its own.
  auto box = std::make_unique<PlacedMessageBox>(
      IconOf(request.type), caption, request.text, ButtonsOf(request.type), request.parent,
      FixedFrameFlags(TitleButtons::kClose) | Qt::MSWindowsFixedSizeDialogHint);
  box->setTextFormat(Qt::PlainText);
  PlaceOverParent(box.get());
  return box;
}

int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type)
{
  MessageBoxRequest request{parent, text, caption, type};
  const MessageBoxFunction& function = CurrentFunction();
  return function ? function(request) : ShowRealBox(request);
}

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function)
{
  MessageBoxFunction previous = std::move(CurrentFunction());
  CurrentFunction() = std::move(function);
  return previous;
}

}  // namespace gui
