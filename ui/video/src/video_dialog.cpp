#include "video/video_dialog.h"

#include "video/video_logo.h"
#include "video/video_picture.h"

#include "gui/dialog_layout.h"
#include "platform/qt_message_window.h"
#include <resources/resources.h>

#include <QCloseEvent>
#include <QPainter>

namespace ui {

namespace {

// Template 189, in dialog units.
constexpr int kDialogWidth = 182;
constexpr int kDialogHeight = 138;

}  // namespace

// The window's handle: posted messages reach the dialog on the thread that made it.
class VideoDialog::Receiver final : public QtMessageWindow {
 public:
  explicit Receiver(VideoDialog& dialog) : dialog_(dialog) {}
  ~Receiver() override { DestroyWindow(); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
  {
    return dialog_.OnVideoMessage(message, wParam, lParam);
  }

 private:
  VideoDialog& dialog_;
};

VideoDialog::VideoDialog(QWidget* parent) : QDialog(parent), receiver_(std::make_unique<Receiver>(*this))
{
  title_ = QStringLiteral("VIDEO");
  setWindowTitle(title_);
  // Caption and system menu, but no close box: only the video code hides the window.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(gui::DialogRect(gui::BaseUnitsOf(font()), 0, 0, kDialogWidth, kDialogHeight).size());
}

VideoDialog::~VideoDialog()
{
  // No message reaches the dialog once its destruction has begun.
  receiver_.reset();
}

void VideoDialog::Prepare(const QString& title)
{
  setWindowIcon(resources::LoadIcon(resources::IDI_VIDEO_WINDOW));
  hide();
  title_ = title;
  source_.clear();
  setWindowTitle(title);
}

HWND VideoDialog::GetSafeHwnd() const
{
  return receiver_ ? receiver_->GetSafeHwnd() : nullptr;
}

LRESULT VideoDialog::OnVideoMessage(UINT message, WPARAM, LPARAM lParam)
{
  AssertUiThread(this);
  switch (message) {
    case WM_VIDEO_SHOW:
      // A new channel starts on the logo.
      picture_.Clear();
      pictureCount_ = 0;
      ShowSource(std::string());
      show();
      update();
      break;
    case WM_VIDEO_PLACE:
      if (lParam != 0)
        Place(*reinterpret_cast<const VideoPlacement*>(lParam));
      break;
    case WM_VIDEO_FRAME:
      if (lParam != 0)
        if (std::optional<VideoPicture> picture = reinterpret_cast<VideoPictureSlot*>(lParam)->TakePicture())
          DrawPicture(*picture);
      break;
    case WM_VIDEO_HIDE:
      hide();
      picture_.Clear();
      ShowSource(std::string());
      break;
    default:
      break;
  }
  return 0;
}

void VideoDialog::Place(const VideoPlacement& placement)
{
  if (placement.width == 0 || placement.height == 0 || placement.width > kMaxPictureWidth ||
      placement.height > kMaxPictureHeight)
    return;
  // The client area becomes exactly the picture's size. The first placement also moves the
  // window to its place, raised and activated; a later change of size keeps the window where
  // it is and leaves the focus where the user has it.
  setFixedSize(static_cast<int>(placement.width), static_cast<int>(placement.height));
  if (!placement.move)
    return;
  move(placement.x, placement.y);
  raise();
  activateWindow();
}

void VideoDialog::DrawPicture(const VideoPicture& picture)
{
  AssertUiThread(this);
  if (!picture_.Take(picture))
    return;
  if (!picture.source.empty())
    ShowSource(picture.source);
  ++pictureCount_;
  update();
}

void VideoDialog::ShowSource(const std::string& source)
{
  if (source == source_)
    return;
  source_ = source;
  setWindowTitle(source.empty() ? title_ : title_ + QStringLiteral(" - ") + QString::fromStdString(source));
}

void VideoDialog::paintEvent(QPaintEvent*)
{
  AssertUiThread(this);
  QPainter painter(this);
  painter.drawImage(rect(), picture_.IsNull() ? VideoLogo() : picture_.Image());
}

void VideoDialog::closeEvent(QCloseEvent* event)
{
  event->ignore();
}

}  // namespace ui
