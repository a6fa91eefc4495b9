// The cameras of a folder: the kernel's V4L2 calls, with the cameras looked up as the "videoN"
// entries of a folder ("/dev" for the program; tests name a folder of their own).
#pragma once

#include <videocapture/v4l2_io.h>

#include <memory>
#include <string>

namespace video {

// The folder the preview looks for cameras in: $ORVANE_VIDEO_DEVICE_FOLDER when set, else "/dev".
std::string CameraFolder();

std::shared_ptr<videocapture::V4l2Io> CamerasInFolder(const std::string& folder);

}  // namespace video
