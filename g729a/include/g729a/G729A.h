// G.729 Annex A speech codec: 80 samples of 16-bit PCM at 8 kHz <-> 10 bytes of coded speech.
//
// Two ways to drive it:
//  - the single-instance interface (G729A_InitEncoder(), G729A_EncodeFrame(speech, bits), ...)
//    works on one encoder and one decoder held by the module; the codec wrapper of the call
//    engine uses it;
//  - the same entry points taking a G729AEncoderState or G729ADecoderState work on a state
//    object of the caller, so several encoders and decoders can run side by side.
// Initialising a state puts every field back to the value it has when the process starts, so
// each call starts from the same fresh state.
//
// The encoder and the decoder share nothing writable: one thread may encode while another
// decodes. Two frame calls (or an initialisation and a frame call) on the same state must not
// overlap.
#pragma once

#include <cstdint>

inline constexpr int G729A_FRAME_SAMPLES = 80;  // 10 ms at 8 kHz
inline constexpr int G729A_SUBFRAME_SAMPLES = 40;
inline constexpr int G729A_FRAME_BYTES = 10;  // 80 bits
inline constexpr int G729A_PARAMETERS = 11;   // coded parameters of one frame
inline constexpr int G729A_LP_ORDER = 10;
inline constexpr int G729A_PITCH_MIN = 20;
inline constexpr int G729A_PITCH_MAX = 143;
inline constexpr int G729A_INTERPOLATION_SPAN = 11;  // samples the 1/3 interpolation filter adds
inline constexpr int G729A_EXCITATION_PAST = G729A_PITCH_MAX + G729A_INTERPOLATION_SPAN;  // 154
inline constexpr int G729A_SPEECH_HISTORY = 240;
inline constexpr int G729A_LSF_MA_LAGS = 4;

// Memory of one second-order high-pass filter (last two inputs and outputs).
struct G729AHighPassMemory {
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// The two LSP stability warnings ("warning LSP Low", "warning LSP High") of one direction.
// Hostile frames can trigger one of each per frame, so only the first few occurrences and then
// every G729A_WARNING_EVERY-th are written; the counters keep the true numbers.
inline constexpr unsigned long G729A_WARNING_FIRST = 10;
inline constexpr unsigned long G729A_WARNING_EVERY = 1000;
struct G729ALspWarnings {
  unsigned long lowCount = 0;  // occurrences since the last initialisation
  unsigned long highCount = 0;
  unsigned long written = 0;                  // lines actually written
  void (*write)(const char* text) = nullptr;  // null: the log (ptlib/plog.h), at Trace
};

// What one frame decided, kept by the encoder (its own reconstruction) and by the decoder (what
// it decoded), so the two can be compared.
struct G729AFrameTrace {
  double lsp[G729A_LP_ORDER] = {};  // quantised LSP vector of the frame
  int lag[2] = {};                  // integer pitch lag of each subframe
  int fraction[2] = {};             // its fraction, -1, 0 or 1 (thirds of a sample)
  double pitchGain[2] = {};         // quantised adaptive-codebook gain of each subframe
  double codeGain[2] = {};          // quantised fixed-codebook gain of each subframe
};

// LSF predictor memory: the quantised prediction residuals of the last four frames, newest first.
struct G729ALsfMemory {
  double rows[G729A_LSF_MA_LAGS][G729A_LP_ORDER] = {};
};

struct G729AEncoderState {
  G729AEncoderState();

  G729AHighPassMemory preProcess;
  double speech[G729A_SPEECH_HISTORY];    // frame coded at 120..199, newest input at 160..239
  double windowed[G729A_SPEECH_HISTORY];  // autocorrelation work array
  double weightedSpeech[G729A_PITCH_MAX + G729A_FRAME_SAMPLES];
  double excitation[G729A_EXCITATION_PAST + G729A_FRAME_SAMPLES];
  double weightingMemory[G729A_LP_ORDER];
  double targetMemory[G729A_LP_ORDER];
  double zeroMemory[G729A_LP_ORDER];
  double previousLsp[G729A_LP_ORDER];   // previous unquantised LSP vector
  double previousLspq[G729A_LP_ORDER];  // previous quantised LSP vector
  G729ALsfMemory lsfMemory;
  double taming[4];          // taming error per 40-lag zone
  double sharpening;         // pitch-sharpening factor
  double gainMemory[4];      // past quantised gain prediction errors (dB), newest first
  double correlations[616];  // fixed-codebook search work storage
  double targetCorrelation[G729A_SUBFRAME_SAMPLES];
  G729ALspWarnings warnings;
  G729AFrameTrace trace;
};

struct G729ADecoderState {
  G729ADecoderState();

  double excitation[G729A_EXCITATION_PAST + G729A_FRAME_SAMPLES];
  double synthesis[G729A_LP_ORDER + G729A_FRAME_SAMPLES];  // 10 history values, then the frame
  double synthesisMemory[G729A_LP_ORDER];
  double previousLsp[G729A_LP_ORDER];
  G729ALsfMemory lsfMemory;
  double lastLsf[G729A_LP_ORDER];
  int lastPredictor;
  int lastLag;  // last good integer pitch lag
  double lastPitchGain;
  double lastCodeGain;
  double sharpening;
  int badLsf;  // extra erasure input of the LSF decoder, always 0
  double gainMemory[4];
  std::uint16_t seed;  // random generator of the lost-frame codebook
  double postResidual[G729A_PITCH_MAX + G729A_SUBFRAME_SAMPLES];
  double formantMemory[G729A_LP_ORDER];
  double tiltMemory;
  double gainControl;
  G729AHighPassMemory postProcess;
  G729ALspWarnings warnings;
  G729AFrameTrace trace;
};

// Single instance, as the codec wrapper drives it.
void G729A_InitEncoder();
void G729A_EncodeFrame(const std::int16_t speech[G729A_FRAME_SAMPLES], std::uint8_t bits[G729A_FRAME_BYTES]);
void G729A_InitDecoder();
// badFrame nonzero: the frame was lost and is concealed (the bits are unpacked but not used).
void G729A_DecodeFrame(const std::uint8_t bits[G729A_FRAME_BYTES], std::int16_t speech[G729A_FRAME_SAMPLES],
                       int badFrame);

// The same on a state object of the caller.
void G729A_InitEncoder(G729AEncoderState& state);
void G729A_EncodeFrame(G729AEncoderState& state, const std::int16_t speech[G729A_FRAME_SAMPLES],
                       std::uint8_t bits[G729A_FRAME_BYTES]);
void G729A_InitDecoder(G729ADecoderState& state);
void G729A_DecodeFrame(G729ADecoderState& state, const std::uint8_t bits[G729A_FRAME_BYTES],
                       std::int16_t speech[G729A_FRAME_SAMPLES], int badFrame);
