// A video window's sink: calls handed to the window's thread, the newest picture winning.
#include "video/queued_video_sink.h"

namespace video {

QueuedVideoSink::QueuedVideoSink(QObject* window, Handlers handlers)
    : calls_(std::make_shared<gui::QueuedCalls>(window)), handlers_(std::move(handlers))
{}

// The queued calls run only while the window exists, and the window keeps its sink: `this` is
// alive whenever they run.

void QueuedVideoSink::Show()
{
  if (handlers_.show)
    calls_->Post([this] { handlers_.show(); });
}

void QueuedVideoSink::SetSize(const VideoSize& size)
{
  if (handlers_.size)
    calls_->Post([this, size] { handlers_.size(size); });
}

void QueuedVideoSink::Picture(VideoPicture picture)
{
  if (!slot_.Put(std::move(picture)))
    return;  // a call is on its way and will take the newest picture
  const bool posted = calls_->Post([this] {
    if (std::optional<VideoPicture> newest = slot_.TakePicture(); newest && handlers_.picture)
      handlers_.picture(std::move(*newest));
  });
  if (!posted)
    slot_.Clear();
}

void QueuedVideoSink::Hide()
{
  slot_.Clear();
  if (handlers_.hide)
    calls_->Post([this] { handlers_.hide(); });
}

void QueuedVideoSink::Detach()
{
  calls_->Detach();
  slot_.Clear();
}

}  // namespace video
