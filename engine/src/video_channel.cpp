// The endpoint's video channels: camera or test picture to the sending codec, decoded pictures
// to the remote window, each window through its sink.
#include <engine/simple_endpoint.h>

#include <engine/myvideoinput.h>
#include <engine/video_window.h>
#include <h323/codecs.h>

#include <cctype>

namespace {

// The channel number the test-picture device gets from a device name: the number that begins
// at its 14th character, 0 when none stands there.
int TestPictureChannel(const PString &name)
{
  const char *text = name;
  int channel = 0;
  if (name.GetLength() > 13)
    for (const char *p = text + 13; std::isdigit(static_cast<unsigned char>(*p)); ++p)
      channel = channel * 10 + (*p - '0');
  return channel;
}

// The test picture sent when no camera could be opened. Each picture it draws is also given to
// the local window, named as the test picture, so that the user sees what the far end gets.
class ShownTestPicture final : public PFakeVideoInputDevice {
 public:
  explicit ShownTestPicture(std::shared_ptr<VideoSink> sink) : sink_(std::move(sink)) {}

  // GetFrameData paces, then draws through this.
  BOOL GetFrameDataNoDelay(BYTE *buffer, PINDEX size, PINDEX *bytesReturned) override
  {
    return Show(PFakeVideoInputDevice::GetFrameDataNoDelay(buffer, size, bytesReturned), buffer, size);
  }

 private:
  BOOL Show(BOOL drawn, const BYTE *buffer, PINDEX size)
  {
    const unsigned width = GetFrameWidth(), height = GetFrameHeight();
    const size_t bytes = VideoPicture::Bytes(width, height);
    if (drawn && sink_ && size >= 0 && static_cast<size_t>(size) >= bytes) {
      VideoPicture picture;
      picture.width = width;
      picture.height = height;
      picture.yuv.assign(buffer, buffer + bytes);
      picture.source = VIDEO_TEST_PICTURE_SOURCE;
      sink_->Picture(std::move(picture));
    }
    return drawn;
  }

  const std::shared_ptr<VideoSink> sink_;
};

}  // namespace

PVideoInputDevice *OpenVideoInputDevice(const PString &wantedName, unsigned width, unsigned height, int frameRate,
                                        std::shared_ptr<VideoSink> previewSink,
                                        std::shared_ptr<videocapture::V4l2Io> io, std::chrono::milliseconds openTimeout)
{
  auto *camera = new MyVideoInputDevice(std::move(io));
  camera->SetOpenTimeout(openTimeout);
  camera->SetFrameRate(static_cast<unsigned>(std::max(frameRate, 0)));
  PString name = wantedName;
  if (name.IsEmpty()) {
    const PStringList names = camera->GetDeviceNames();
    name = names.GetSize() > 0 ? names[0] : PString(PFakeVideoInputDevice::DeviceName);
  }
  camera->SetPreviewSink(previewSink);
  if (name != PFakeVideoInputDevice::DeviceName && camera->Open(name, FALSE) &&
      camera->SetVideoFormat(PVideoDevice::Auto) && camera->SetChannel(0) &&
      camera->SetColourFormatConverter("YUV420P") && camera->SetFrameSize(width, height) && camera->SetVFlipState(TRUE))
    return camera;
  delete camera;

  auto *testPicture = new ShownTestPicture(std::move(previewSink));
  testPicture->Open(PFakeVideoInputDevice::DeviceName, FALSE);
  testPicture->SetColourFormat("YUV420P");
  testPicture->SetVideoFormat(PVideoDevice::PAL);
  testPicture->SetFrameSize(width, height);
  testPicture->SetVFlipState(TRUE);
  testPicture->SetChannel(TestPictureChannel(name));
  return testPicture;
}

BOOL SimpleH323EndPoint::OpenVideoChannel(H323Connection &, BOOL isEncoding, H323VideoCodec &codec)
{
  const std::shared_ptr<VideoSink> localSink = LocalVideoSink();
  const std::shared_ptr<VideoSink> remoteSink = RemoteVideoSink();
  if (!videoEnabled) {
    if (remoteSink)
      remoteSink->Hide();
    if (localSink)
      localSink->Hide();
    return FALSE;
  }

  // The settings as one value: the panel may apply new ones while this channel opens.
  EndpointParams settings;
  FrameSize frameSize;
  PString inputDevice;
  {
    std::lock_guard<std::mutex> lock(settingsMutex);
    settings = params;
    frameSize = {videoFrameWidth, videoFrameHeight};
    inputDevice = videoInputDevice;
  }

  // The size of the channel that was opened (a QCIF-only far end gets QCIF whatever size this
  // end prefers); the endpoint's size until the codec knows one.
  unsigned width = static_cast<unsigned>(frameSize.width);
  unsigned height = static_cast<unsigned>(frameSize.height);
  if (isEncoding && codec.GetWidth() != 0 && codec.GetHeight() != 0) {
    width = codec.GetWidth();
    height = codec.GetHeight();
  }

  auto *channel = new PVideoChannel;
  VideoOutputWindow *display;
  if (isEncoding) {
    codec.SetTxQualityLevel(settings.videoTxQuality);
    if (settings.videoTxBitRate != 0) {
      codec.SetMaxBitRate(static_cast<unsigned>(settings.videoTxBitRate) * 1000);
      codec.SetVideoMode(codec.GetVideoMode() | H323VideoCodec::AdaptivePacketDelay);
    }
    PVideoInputDevice *camera = OpenVideoInputDevice(inputDevice, width, height, settings.videoFrameRate, localSink);
    camera->Start();
    channel->AttachVideoReader(camera, TRUE);

    display = new VideoOutputWindow(localSink, FALSE);
    display->SetVFlipState(TRUE);
    display->isLocal = TRUE;
  } else {
    display = new VideoOutputWindow(remoteSink, FALSE);
    display->SetVFlipState(TRUE);
  }
  display->SetFrameSize(width, height);
  channel->AttachVideoPlayer(display, TRUE);
  return codec.AttachChannel(channel, TRUE);
}
