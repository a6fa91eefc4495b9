// Video on screen, timed on the offscreen platform:
//   BM_PaintCifPicture   one CIF picture given to a video window's sink, taken on the UI thread,
//                        turned upright and painted (target: at most 2 ms)
//   BM_Preview25Fps      the preview of a played camera at 25 pictures per second (at the size
//                        asked, or 640 x 480 scaled to 352 x 288) painted; cpu_percent is the
//                        process's share of one core, the played camera included (target: at
//                        most 3 %)
#include "video/capture_preview_window.h"
#include "video/preview_dialog.h"
#include "video/video_dialog.h"

#include "picture_check.h"
#include "played_cameras.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>

namespace {

QApplication& App()
{
  static int argc = 1;
  static char name[] = "video_screen_benchmark";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(argc, argv);
  return app;
}

double CpuSeconds()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The UI thread waits for its events for that long, as the program's main loop does.
void RunEventLoop(int ms)
{
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void BM_PaintCifPicture(benchmark::State& state)
{
  App();
  video::VideoDialog dialog;
  dialog.setFixedSize(352, 288);
  dialog.show();
  QImage screen(352, 288, QImage::Format_RGB32);
  const VideoPicture picture = video_test::TestPicture(352, 288, 1);
  const std::shared_ptr<VideoSink> sink = dialog.Sink();
  for (auto _ : state) {
    sink->Picture(picture);
    QCoreApplication::sendPostedEvents();
    dialog.render(&screen);
    benchmark::DoNotOptimize(screen.constBits());
  }
  if (dialog.PictureCount() != state.iterations())
    state.SkipWithError("pictures were lost");
}
BENCHMARK(BM_PaintCifPicture)->Unit(benchmark::kMillisecond);

void BM_Preview25Fps(benchmark::State& state)
{
  App();
  video_test::PlayedCamera camera;
  camera.fixedWidth = static_cast<unsigned>(state.range(0));
  camera.fixedHeight = static_cast<unsigned>(state.range(1));
  camera.drawEachPicture = false;
  auto cameras = std::make_shared<video_test::PlayedCameras>(std::vector<video_test::PlayedCamera>{camera});
  video::PreviewDialog dialog(nullptr, cameras);
  dialog.show();
  RunEventLoop(500);
  double cpu = 0, wall = 0;
  unsigned painted = dialog.VideoArea()->PictureCount();
  for (auto _ : state) {
    const double cpuStart = CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    RunEventLoop(2000);
    cpu += CpuSeconds() - cpuStart;
    wall += double(clock.nsecsElapsed()) / 1e9;
  }
  painted = dialog.VideoArea()->PictureCount() - painted;
  state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
  state.counters["pictures_per_second"] = wall > 0 ? painted / wall : 0;
  dialog.close();
}
// A camera that gives the size asked (352 x 288), and one that gives only 640 x 480.
BENCHMARK(BM_Preview25Fps)->Args({0, 0})->Args({640, 480})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
