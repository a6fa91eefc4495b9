// The capture device reading a .y4m file of numbered test pictures, as a call's sending codec
// reads it, for 3 s of real time. Arguments: the file's rate, the picture width, and how long
// the reader is busy after each picture (a paced call's codec sending its packets, in ms).
//   pictures_per_second   pictures handed to the reader (target: the file's rate for a reader
//                         that keeps up; for a busy one, as many as it can take: 1000 / busy)
//   skipped               frame numbers missing between consecutive pictures (target: 0 for a
//                         reader that keeps up)
//   cpu_percent           the process's share of one core
#include <engine/myvideoinput.h>

#include <ptlib/video.h>
#include <ptlib/y4m.h>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

double CpuSeconds()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A file of 250 numbered CIF pictures at the rate.
std::string PatternFile(unsigned rate)
{
  const std::string path = "/tmp/capture_rate_" + std::to_string(getpid()) + "_" + std::to_string(rate) + ".y4m";
  PY4MWriter writer;
  writer.Open(path, 352, 288, rate);
  std::vector<BYTE> picture(352 * 288 * 3 / 2);
  for (unsigned n = 0; n < 250; ++n) {
    PTestPicture::Draw(picture.data(), 352, 288, n);
    writer.WriteFrame(picture.data(), picture.size());
  }
  return path;
}

void BM_Y4MSourceRate(benchmark::State& state)
{
  const unsigned fileRate = static_cast<unsigned>(state.range(0));
  const unsigned width = static_cast<unsigned>(state.range(1));
  const unsigned height = width == 352 ? 288 : 144;
  const std::chrono::milliseconds busy(state.range(2));
  const std::string path = PatternFile(fileRate);
  double pictures = 0, skipped = 0, seconds = 0, cpu = 0;
  for (auto _ : state) {
    MyVideoInputDevice device;
    device.SetFrameRate(25);
    if (!device.Open(PString(("y4m:" + path).c_str()), FALSE) || !device.SetFrameSize(width, height) ||
        !device.Start()) {
      state.SkipWithError("the file does not open");
      break;
    }
    std::vector<BYTE> picture(width * height * 3 / 2);
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    int last = -1;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
      if (!device.GetFrameData(picture.data(), static_cast<PINDEX>(picture.size())))
        continue;
      ++pictures;
      const int number = PTestPicture::ReadFrameNumber(picture.data(), width, height);
      if (last >= 0 && number > last + 1)
        skipped += number - last - 1;
      last = number;
      std::this_thread::sleep_for(busy);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += CpuSeconds() - cpuStart;
    device.Close();
  }
  unlink(path.c_str());
  state.counters["pictures_per_second"] = seconds > 0 ? pictures / seconds : 0;
  state.counters["skipped"] = skipped;
  state.counters["cpu_percent"] = seconds > 0 ? 100 * cpu / seconds : 0;
}
BENCHMARK(BM_Y4MSourceRate)
    ->Args({25, 352, 0})
    ->Args({25, 176, 0})
    ->Args({15, 352, 0})
    ->Args({25, 352, 45})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
