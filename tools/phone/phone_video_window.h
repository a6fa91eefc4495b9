// A video window of the headless telephone: logs what the engine asks of it ("video local show",
// "video remote place X Y W H", "video remote hide"), and where its pictures come from whenever
// that changes ("video local source /dev/video0", "video local source test picture"), and, when
// given a file, keeps every picture it is asked to show in a .y4m file (upright, YUV 4:2:0).
#pragma once

#include <engine/video_window.h>
#include <ptlib/y4m.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <cstdio>
#include <string>

class PhoneVideoWindow : public ThreadMessageWindow {
 public:
  // name: "local" or "remote"; picturesFile: the .y4m file, empty for none; pictureLog: a file
  // that gets "<frame number> <monotonic microseconds>" for every test picture shown (for the
  // latency benchmark), empty for none.
  PhoneVideoWindow(std::string name, std::ostream& out, std::string picturesFile, std::string pictureLog = "");
  ~PhoneVideoWindow() override;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  unsigned PicturesShown() const;

 private:
  void Show(const VideoPicture& picture);
  // The frame number drawn into a test picture, or -1.
  int ReadLoggedNumber(const VideoPicture& picture);

  const std::string name_;
  std::ostream& out_;
  const std::string picturesFile_;
  std::FILE* pictureLog_ = nullptr;
  PY4MWriter writer_;
  std::vector<BYTE> logLuma_;
  std::unique_ptr<PColourConverter> converter_;
  std::vector<BYTE> yuv_;
  mutable std::mutex mutex_;
  unsigned shown_ = 0;
  std::string source_;  // of the pictures shown last, as printed
};
