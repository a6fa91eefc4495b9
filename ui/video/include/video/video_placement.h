// Where the two video windows of a call open: the user interface's decision, from the window's
// role and the picture's size the engine tells it. Plain C++, for every window that shows a call
// (the panel's dialogs and the headless phone's stand-ins).
#pragma once

// The width of a dialog frame, between the two windows' client areas.
inline constexpr int VIDEO_DIALOG_FRAME = 3;

namespace video {

enum class VideoWindowRole { Local, Remote };

struct VideoPosition {
  int x = 0, y = 0;
  bool operator==(const VideoPosition&) const = default;
};

// Where a window opens for a picture `width` wide: the local one at (20, 20), the remote one
// beside a local window of the same width.
constexpr VideoPosition OpeningPosition(VideoWindowRole role, unsigned width)
{
  if (role == VideoWindowRole::Local)
    return {20, 20};
  return {static_cast<int>(width) + VIDEO_DIALOG_FRAME + 22, 20};
}

}  // namespace video
