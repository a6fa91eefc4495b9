// Tables of the LSF quantiser, in radians: the two codebook stages, the switched MA predictor,
// the predictor gains derived from it and the reset vector.
#pragma once

namespace g729a {

inline constexpr int kLsfOrder = 10;
inline constexpr int kLsfFirstRows = 128;
inline constexpr int kLsfSecondRows = 32;
inline constexpr int kLsfPredictors = 2;
inline constexpr int kLsfPredictorLags = 4;

// First-stage codebook, 128 rows.
extern const double kLsfFirstStage[kLsfFirstRows][kLsfOrder];
// Second-stage codebook, 32 rows: columns 0-4 are searched with the lower index, 5-9 with the
// upper one.
extern const double kLsfSecondStage[kLsfSecondRows][kLsfOrder];
// MA predictor coefficients: [predictor][past frame][LSF].
extern const double kLsfPredictor[kLsfPredictors][kLsfPredictorLags][kLsfOrder];

// 1 - the sum of the predictor's coefficients over the four lags, and its inverse, both held to
// single precision only.
struct LsfPredictorGains {
  double sum[kLsfPredictors][kLsfOrder];
  double inverse[kLsfPredictors][kLsfOrder];
};
const LsfPredictorGains& LsfGains();

// k*pi/11 for k = 1..10, to 6 decimals: the predictor memory's and the lost-frame LSFs' start.
inline constexpr double kLsfResetVector[kLsfOrder] = {0.285599, 0.571199, 0.856798, 1.142397, 1.427997,
                                                      1.713596, 1.999195, 2.284795, 2.570394, 2.855993};

}  // namespace g729a
