// Constant tables of the codec other than the LSF quantiser's.
#pragma once

namespace g729a {

// LP analysis window over the 240-sample speech history (a Hamming half of 200 samples and a
// quarter cosine of 40), each value rounded to 8 decimals.
const double* AnalysisWindow();  // 240 values
// Lag window for the autocorrelation: 1.0001 (white-noise correction) then a Gaussian of 60 Hz
// bandwidth, computed in single precision and rounded to 8 decimals.
const double* LagWindow();  // 11 values
// Grid of the LSP root search: cos(j*pi/50), j = 0..50, ends pulled in to +-0.9997559.
const double* LspGrid();  // 51 values
inline constexpr int kLspGridIntervals = 50;

// Second-order high-pass filters: input of the encoder and output of the decoder.
struct HighPassCoefficients {
  double b0, b1, b2, a1, a2;
};
inline constexpr HighPassCoefficients kPreProcessFilter = {0.92727435, -1.8544941, 0.92727435, 1.9059465, -0.9114024};
inline constexpr HighPassCoefficients kPostProcessFilter = {0.93980581, -1.8795834, 0.93980581, 1.9330735, -0.93589199};

// 1/3-sample interpolation filter of the adaptive codebook.
inline constexpr double kPitchInterpolation[31] = {
    0.898517,  0.769271,  0.448635,  0.095915,  -0.134333, -0.178528, -0.084919, 0.036952, 0.095533,  0.068936, 0.0,
    -0.050404, -0.050835, -0.014169, 0.023083,  0.033543,  0.016774,  -0.007466, -0.01934, -0.013755, 0.0,      0.0094,
    0.009029,  0.002381,  -0.003658, -0.005027, -0.002405, 0.00105,   0.00278,   0.002145, 0.0};

// Gain quantiser: MA prediction of the fixed-codebook energy and the two-stage codebook.
inline constexpr double kGainPredictor[4] = {0.68, 0.58, 0.34, 0.19};
inline constexpr double kMeanEnergy = 36.0;  // dB
inline constexpr double kGainMemoryStart = -14.0;
struct GainRow {
  double pitch;  // adaptive-codebook gain part
  double code;   // fixed-codebook gain correction factor part
};
inline constexpr GainRow kGainFirstStage[8] = {{0.00001, 0.185084},  {0.094719, 0.296035}, {0.111779, 0.613122},
                                               {0.003516, 0.65978},  {0.117258, 1.134277}, {0.197901, 1.214512},
                                               {0.021772, 1.801288}, {0.163457, 3.3157}};
inline constexpr GainRow kGainSecondStage[16] = {
    {0.050466, 0.244769}, {0.121711, 0.00001},  {0.313871, 0.072357}, {0.375977, 0.292399},
    {0.49387, 0.59341},   {0.556641, 0.064087}, {0.645363, 0.362118}, {0.706138, 0.14611},
    {0.809357, 0.397579}, {0.866379, 0.199087}, {0.923602, 0.599938}, {0.925376, 1.742757},
    {0.942028, 0.029027}, {0.983459, 0.414166}, {1.055892, 0.227186}, {1.158039, 0.724592}};
// Row -> transmitted code, and back.
inline constexpr int kGainMapFirst[8] = {5, 1, 4, 7, 3, 0, 6, 2};
inline constexpr int kGainMapSecond[16] = {4, 6, 0, 2, 12, 14, 8, 10, 15, 11, 9, 13, 7, 3, 1, 5};
inline constexpr int kGainUnmapFirst[8] = {5, 1, 7, 4, 2, 0, 6, 3};
inline constexpr int kGainUnmapSecond[16] = {2, 14, 3, 13, 0, 15, 1, 12, 6, 10, 7, 9, 4, 11, 5, 8};
// Pre-selection of the codebook rows around the unquantised optimum.
inline constexpr double kGainC00 = 31.134575;
inline constexpr double kGainC01 = 1.612322;
inline constexpr double kGainC10 = 0.481389;
inline constexpr double kGainC11 = 0.053056;
inline constexpr double kGainPreselectScale = -0.032623;
inline constexpr double kGainThresholdFirst[4] = {0.659681, 0.755274, 1.207205, 1.98774};
inline constexpr double kGainThresholdSecond[8] = {0.429912, 0.494045, 0.618737, 0.650676,
                                                   0.717949, 0.77005,  0.850628, 0.932089};

}  // namespace g729a
