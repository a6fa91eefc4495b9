// A video window of the headless telephone: logs what the engine asks of it ("video local show",
// "video remote place X Y W H" where the panel would open it, "video remote hide"), and where its pictures come from
// whenever that changes ("video local source /dev/video0", "video local source test picture"), and, when given a file,
// keeps every picture it is asked to show in a .y4m file (its I420 planes as they came). Called from the media threads;
// each call is done before it returns (writing a picture is quick).
#pragma once

#include <engine/video_window.h>
#include <ptlib/y4m.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <cstdio>
#include <string>

class PhoneVideoWindow : public VideoSink {
 public:
  // name: "local" or "remote"; picturesFile: the .y4m file, empty for none; pictureLog: a file
  // that gets "<frame number> <monotonic microseconds>" for every test picture shown (for the
  // latency benchmark), empty for none.
  PhoneVideoWindow(std::string name, std::ostream& out, std::string picturesFile, std::string pictureLog = "");
  ~PhoneVideoWindow() override;

  void Show() override;
  void SetSize(const VideoSize& size) override;
  void Picture(VideoPicture picture) override;
  void Hide() override;

  unsigned PicturesShown() const;

 private:
  void Draw(const VideoPicture& picture);
  // The frame number drawn into a test picture, or -1.
  int ReadLoggedNumber(const VideoPicture& picture);

  const std::string name_;
  std::ostream& out_;
  const std::string picturesFile_;
  std::FILE* pictureLog_ = nullptr;
  PY4MWriter writer_;
  std::unique_ptr<PColourConverter> scaler_;  // a picture of another size to the file's
  std::vector<BYTE> scaled_;
  mutable std::mutex mutex_;  // every call: one at a time
  unsigned shown_ = 0;
  std::string source_;  // of the pictures shown last, as printed
};
