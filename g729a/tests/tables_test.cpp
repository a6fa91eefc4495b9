// Tests of the LSF tables converted by the generator: known rows, ordering and precision.
#include <gtest/gtest.h>

#include <cmath>

#include "CodecTables.h"
#include "LsfTables.h"

namespace {
using namespace g729a;

// Only as many columns as the list holds are compared, so a short list checks just the start of
// the row.
void ExpectRow(const double* row, std::initializer_list<double> expected)
{
  int j = 0;
  for (const double v : expected) {
    EXPECT_DOUBLE_EQ(row[j], v) << "column " << j;
    ++j;
  }
}

TEST(LsfTables, ConvertedRowsMatchKnownRows)
{
  ExpectRow(kLsfFirstStage[0], {0.1814, 0.2647, 0.4580, 1.1077, 1.4813, 1.7022, 2.1953, 2.3405, 2.5867, 2.6636});
  ExpectRow(kLsfFirstStage[127], {0.2101, 0.3146, 0.6779, 0.8783, 1.0561, 1.3045, 1.8395, 2.0695, 2.2831, 2.4328});
  ExpectRow(kLsfSecondStage[0], {-0.0532, -0.0995, -0.0906, 0.1261, -0.0633, 0.0711, -0.1467, 0.1012, 0.0106, 0.0470});
  ExpectRow(kLsfPredictor[0][0], {0.2570, 0.2780, 0.2800, 0.2736, 0.2757, 0.2764, 0.2675, 0.2678, 0.2779, 0.2647});
  ExpectRow(kLsfPredictor[1][0], {0.2360, 0.2405, 0.2499, 0.2495, 0.2517, 0.2591, 0.2636, 0.2625, 0.2551, 0.2310});
}

TEST(LsfTables, FirstStageRowsAreIncreasingFrequenciesInsideTheBand)
{
  for (int row = 0; row < kLsfFirstRows; ++row) {
    for (int j = 0; j < kLsfOrder; ++j) {
      // Every first-stage value must lie strictly between 0 and 3.1416, just above pi. Each row
      // must rise strictly from column to column, which the j > 0 check enforces.
      EXPECT_GT(kLsfFirstStage[row][j], 0.0);
      EXPECT_LT(kLsfFirstStage[row][j], 3.1416);
      if (j > 0) {
        EXPECT_GT(kLsfFirstStage[row][j], kLsfFirstStage[row][j - 1]) << row;
      }
    }
  }
}

TEST(LsfTables, PredictorGainsAreHeldToSinglePrecision)
{
  const LsfPredictorGains& g = LsfGains();
  // The later digits of these values carry the rounding error of single precision. The 1e-12
  // tolerance is far tighter than that error, so a value computed in double precision instead
  // would fail.
  EXPECT_NEAR(g.sum[0][0], 0.2380000054836, 1e-12);
  EXPECT_NEAR(g.inverse[0][0], 4.2016806602478, 1e-12);
  EXPECT_NEAR(g.sum[1][0], 0.4451000094414, 1e-12);
  EXPECT_NEAR(g.inverse[1][0], 2.2466859817505, 1e-12);
  for (int m = 0; m < kLsfPredictors; ++m) {
    for (int j = 0; j < kLsfOrder; ++j) {
      // A sum must pass through float unchanged, that is, already be a single-precision value held
      // in a double. Its inverse must multiply back to 1 within 1e-6.
      EXPECT_EQ(g.sum[m][j], static_cast<double>(static_cast<float>(g.sum[m][j])));
      EXPECT_NEAR(g.sum[m][j] * g.inverse[m][j], 1.0, 1e-6);
    }
  }
}

TEST(CodecTables, WindowsAndGridHaveTheirRoundedValues)
{
  const double* w = AnalysisWindow();
  EXPECT_DOUBLE_EQ(w[0], 0.08);
  EXPECT_DOUBLE_EQ(w[1], 0.08005703);
  EXPECT_DOUBLE_EQ(w[2], 0.08022812);
  EXPECT_DOUBLE_EQ(w[200], 1.0);
  // The published last value, 0.02963307, differs from cos(2*pi*39/159) = 0.02963333 by less
  // than anything the analysis can notice.
  EXPECT_NEAR(w[239], 0.02963307, 3e-7);
  const double* lw = LagWindow();
  EXPECT_DOUBLE_EQ(lw[0], 1.0001);
  EXPECT_DOUBLE_EQ(lw[1], 0.99889028);
  EXPECT_DOUBLE_EQ(lw[2], 0.99556851);
  EXPECT_DOUBLE_EQ(lw[10], 0.89490914);
  const double* g = LspGrid();
  EXPECT_DOUBLE_EQ(g[0], 0.9997559);
  // The grid must equal the double value of cos(pi/2) exactly, which is a tiny nonzero number
  // rather than 0. g[0] and g[50] mirror each other around it.
  EXPECT_DOUBLE_EQ(g[25], std::cos(M_PI / 2));
  EXPECT_DOUBLE_EQ(g[50], -0.9997559);
}

TEST(CodecTables, GainIndexMapsAreInverses)
{
  // Mapping an index and then unmapping it must return the index, for all 8 first-row and all 16
  // second-row indices.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(kGainUnmapFirst[kGainMapFirst[i]], i);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(kGainUnmapSecond[kGainMapSecond[i]], i);
}

}  // namespace
