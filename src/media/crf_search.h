// The search for the constant-quality value ("crf") that gives a file a
// target SSIM: where to take the short samples the trials encode, and which
// value to try next from the trials so far. Pure logic: the caller encodes
// and measures.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace strella::media {

// One trial: a crf and the SSIM its samples reached.
struct TCRFTrial {
  int CRF = 0;
  double SSIM = 0;
  bool operator==(const TCRFTrial&) const = default;
};

// The encoder's crf scale: lowest (best) and highest values, and where to start.
struct TCRFScale {
  int Min = 0;
  int Max = 51;
  int Start = 23;
};

struct TCRFSearch {
  int CRF = 0;                     // the value chosen
  double PredictedSSIM = 0;        // what the samples gave at that value
  std::vector<TCRFTrial> Trials;   // in the order they ran
  bool Stopped = false;            // a trial could not be measured
  std::string Error;               // why
};

// A trial's SSIM at a crf, or nullopt with the reason when it cannot be measured.
using TCRFTrialFunction = std::function<std::optional<double>(int ACRF, std::string& AError)>;

inline constexpr int kMaxCRFTrials = 5;
// A trial this close to the target ends the search: samples say no more than that.
inline constexpr double kCRFSearchCloseEnough = 0.002;

// Finds the crf whose SSIM is nearest ATarget, in at most AMaxTrials trials.
// SSIM falls as crf rises; the search interpolates on log(1 - SSIM), which
// is close to straight in crf, bracketing the target once it can.
TCRFSearch SearchCRF(double ATarget, const TCRFScale& AScale, const TCRFTrialFunction& ATrial,
                     int AMaxTrials = kMaxCRFTrials);

// A stretch of the file to encode as a sample, in microseconds.
struct TSampleSpan {
  int64_t StartUS = 0;
  int64_t LengthUS = 0;
  bool operator==(const TSampleSpan&) const = default;
};

// The samples for a file of ADurationUS (<= 0: unknown): few and short, spread
// through it, together a sixteenth of the file (half a second to five
// seconds), at most three, so that a few trials cost under half the whole encode.
std::vector<TSampleSpan> PlanSamples(int64_t ADurationUS);

}  // namespace strella::media
