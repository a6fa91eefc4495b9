// VideoDialog: one of the two video windows of a call ("本地视频", "对方视频").
#include "video/video_dialog.h"

#include "video/video_logo.h"
#include "video/video_picture.h"

#include "gui/dialog_layout.h"
#include "gui/window_frame.h"
#include <resources/resources.h>

#include <QCloseEvent>
#include <QPainter>

namespace video {

namespace {

// Template 189, in dialog units.
constexpr int kDialogWidth = 182;
constexpr int kDialogHeight = 138;

}  // namespace

VideoDialog::VideoDialog(QWidget* parent)
    : QDialog(parent),
      sink_(std::make_shared<QueuedVideoSink>(
          this, QueuedVideoSink::Handlers{[this] { OnShow(); }, [this](const VideoSize& s) { SetSize(s); },
                                          [this](VideoPicture p) { DrawPicture(std::move(p)); }, [this] { OnHide(); }}))
{
  title_ = QStringLiteral("VIDEO");
  setWindowTitle(title_);
  // The caption alone, no close box: only the video code hides the window.
  gui::SetFixedFrame(this, gui::TitleButtons::kNone);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The tooltip that names the source shows while the user works in another window too.
  setAttribute(Qt::WA_AlwaysShowToolTips);
  // Of a fixed size from the start (the size of the pictures later), so it is never maximised.
  setFixedSize(gui::DialogRect(gui::BaseUnitsOf(font()), 0, 0, kDialogWidth, kDialogHeight).size());
}

VideoDialog::~VideoDialog()
{
  // Nothing reaches the dialog once its destruction has begun.
  sink_->Detach();
}

void VideoDialog::Prepare(const QString& title, VideoWindowRole role)
{
  setWindowIcon(resources::LoadIcon(resources::IDI_VIDEO_WINDOW));
  hide();
  role_ = role;
  title_ = title;
  source_.clear();
  setWindowTitle(title);
}

void VideoDialog::OnShow()
{
  AssertUiThread(this);
  // A new channel starts on the logo.
  picture_.Clear();
  pictureCount_ = 0;
  ShowSource(std::string());
  // Placed before it is mapped, at its place for its present size: a window manager takes a
  // position given before the window maps as the program's, whereas a move right after the map
  // may come before the frame is known and land by the frame's size elsewhere.
  const VideoPosition position = OpeningPosition(role_, static_cast<unsigned>(width()));
  move(position.x, position.y);
  show();
  update();
}

void VideoDialog::OnHide()
{
  AssertUiThread(this);
  hide();
  picture_.Clear();
  ShowSource(std::string());
}

void VideoDialog::SetSize(const VideoSize& size)
{
  AssertUiThread(this);
  if (size.width == 0 || size.height == 0 || size.width > kMaxPictureWidth || size.height > kMaxPictureHeight)
    return;
  // The client area becomes exactly the picture's size. A window that opens with it also moves
  // to its place, raised and activated; a later change of size keeps the window where it is and
  // leaves the focus where the user has it.
  setFixedSize(static_cast<int>(size.width), static_cast<int>(size.height));
  ShowTitle();  // the room in the title bar follows the width
  if (!size.opening)
    return;
  // Moved only when the size gives the window another place than the one it opened at.
  const VideoPosition position = OpeningPosition(role_, size.width);
  if (pos() != QPoint(position.x, position.y))
    move(position.x, position.y);
  raise();
  activateWindow();
}

void VideoDialog::DrawPicture(VideoPicture picture)
{
  AssertUiThread(this);
  std::string source = std::move(picture.source);
  if (!picture_.Take(std::move(picture)))
    return;
  if (!source.empty())
    ShowSource(source);
  ++pictureCount_;
  update();
}

void VideoDialog::ShowSource(const std::string& source)
{
  if (source == source_)
    return;
  source_ = source;
  ShowTitle();
}

void VideoDialog::ShowTitle()
{
  // A camera by its device path; the test picture standing in for one by its Chinese name.
  const QString shown =
      source_ == VIDEO_TEST_PICTURE_SOURCE ? QStringLiteral("测试图像") : QString::fromStdString(source_);
  const QString named = source_.empty() ? title_ : title_ + QStringLiteral(" - ") + shown;
  // The window manager would cut a title with the source that does not fit the title bar
  // ("本地视… 图像"): the title is then the role alone, and the tooltip names the source at any
  // size. The window's size is fixed: its minimum is the width it has, or is about to have (a
  // shown window takes a new size only when the window system has made it).
  setWindowTitle(gui::WidthForTitle(named) <= minimumWidth() ? named : title_);
  setToolTip(source_.empty() ? QString() : named);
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

}  // namespace video
