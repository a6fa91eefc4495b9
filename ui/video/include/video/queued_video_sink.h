// QueuedVideoSink: a video window's VideoSink. The media threads call it; it hands each call to
// the window's thread with a queued call, where the window's handlers run. Only the newest
// picture waits: a picture given while one waits replaces it, so a busy window never holds back
// a media thread nor lets pictures pile up. After the window detaches (in its destructor),
// nothing reaches it.
#pragma once

#include <engine/video_window.h>
#include <gui/queued_calls.h>

#include <QObject>

#include <functional>
#include <memory>

namespace video {

class QueuedVideoSink final : public VideoSink {
 public:
  // Run on the window's thread; a handler left empty does nothing.
  struct Handlers {
    std::function<void()> show;
    std::function<void(const VideoSize&)> size;
    std::function<void(VideoPicture)> picture;
    std::function<void()> hide;
  };

  QueuedVideoSink(QObject* window, Handlers handlers);

  // Any thread.
  void Show() override;
  void SetSize(const VideoSize& size) override;
  void Picture(VideoPicture picture) override;
  // Also drops the waiting picture at once: none is painted after Hide returns.
  void Hide() override;

  // The window's thread, before the window goes.
  void Detach();
  // False once the window detached.
  bool IsAttached() const { return calls_->IsAttached(); }

 private:
  const std::shared_ptr<gui::QueuedCalls> calls_;
  const Handlers handlers_;
  VideoPictureSlot slot_;
};

}  // namespace video
