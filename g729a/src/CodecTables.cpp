// Constant tables of the codec other than the LSF quantiser's.
#include "CodecTables.h"

#include <cmath>
#include <numbers>

#include "LsfTables.h"

namespace g729a {
namespace {

// value rounded to the given number of decimals (the quotient of two exact values, so the result
// is the double nearest to the decimal).
double RoundDecimals(double value, int decimals)
{
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

struct Tables {
  double window[240];
  double lagWindow[11];
  double grid[51];
  LsfPredictorGains lsfGains;

  Tables()
  {
    const double pi = std::numbers::pi;
    for (int n = 0; n < 200; ++n) {
      window[n] = RoundDecimals(0.54 - 0.46 * std::cos(2.0 * pi * n / 399.0), 8);
    }
    for (int n = 200; n < 240; ++n) {
      window[n] = RoundDecimals(std::cos(2.0 * pi * (n - 200) / 159.0), 8);
    }
    lagWindow[0] = 1.0001;
    for (int k = 1; k <= 10; ++k) {
      // Evaluated in single precision, as the window's published values were.
      const float x = static_cast<float>(2.0 * pi * 60.0 * k / 8000.0);
      const float w = std::exp(-0.5f * x * x);
      lagWindow[k] = RoundDecimals(w, 8);
    }
    for (int j = 1; j < 50; ++j) {
      grid[j] = std::cos(j * pi / 50.0);
    }
    grid[0] = 0.9997559;
    grid[50] = -0.9997559;
    for (int m = 0; m < kLsfPredictors; ++m) {
      for (int j = 0; j < kLsfOrder; ++j) {
        double s = 1.0;
        for (int k = 0; k < kLsfPredictorLags; ++k) {
          s -= kLsfPredictor[m][k][j];
        }
        const float sum = static_cast<float>(s);
        lsfGains.sum[m][j] = sum;
        lsfGains.inverse[m][j] = static_cast<float>(1.0 / sum);
      }
    }
  }
};

const Tables& TheTables()
{
  static const Tables tables;
  return tables;
}

}  // namespace

const double* AnalysisWindow()
{
  return TheTables().window;
}
const double* LagWindow()
{
  return TheTables().lagWindow;
}
const double* LspGrid()
{
  return TheTables().grid;
}
const LsfPredictorGains& LsfGains()
{
  return TheTables().lsfGains;
}

}  // namespace g729a
