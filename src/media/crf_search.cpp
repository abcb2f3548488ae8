#include "media/crf_search.h"

#include <algorithm>
#include <cmath>

namespace strella::media {
namespace {

// How far log(1 - SSIM) moves per crf step before two trials tell: a
// typical slope of today's encoders (one doubling of the error for about
// six steps); a longest first jump keeps a poor guess from overshooting.
constexpr double kTypicalSlope = 0.11;
constexpr int kLongestJump = 12;

double Loss(double ssim) { return std::log(std::max(1e-6, 1.0 - ssim)); }

const TCRFTrial* Tried(const std::vector<TCRFTrial>& trials, int crf) {
  for (const TCRFTrial& trial : trials)
    if (trial.CRF == crf) return &trial;
  return nullptr;
}

// The trial at or above the target with the highest crf, and the one below it with the lowest.
void Bracket(const std::vector<TCRFTrial>& trials, double target, const TCRFTrial*& good, const TCRFTrial*& poor) {
  good = poor = nullptr;
  for (const TCRFTrial& trial : trials) {
    if (trial.SSIM >= target && (!good || trial.CRF > good->CRF)) good = &trial;
    if (trial.SSIM < target && (!poor || trial.CRF < poor->CRF)) poor = &trial;
  }
}

// The slope of the loss per crf step from the two trials nearest the target.
double SlopeNear(std::vector<TCRFTrial> trials, double target) {
  std::sort(trials.begin(), trials.end(), [target](const TCRFTrial& a, const TCRFTrial& b) {
    return std::abs(a.SSIM - target) < std::abs(b.SSIM - target);
  });
  if (trials.size() < 2 || trials[0].CRF == trials[1].CRF) return kTypicalSlope;
  const double slope = (Loss(trials[1].SSIM) - Loss(trials[0].SSIM)) / (trials[1].CRF - trials[0].CRF);
  // A flat or rising stretch (noise of short samples) says nothing of the direction.
  return slope > 0.01 ? slope : kTypicalSlope;
}

std::optional<int> NextCRF(const std::vector<TCRFTrial>& trials, double target, const TCRFScale& scale) {
  const TCRFTrial *good, *poor;
  Bracket(trials, target, good, poor);
  int next;
  if (good && poor && good->CRF < poor->CRF) {
    if (poor->CRF - good->CRF <= 1) return std::nullopt;
    const double share = (Loss(target) - Loss(good->SSIM)) / (Loss(poor->SSIM) - Loss(good->SSIM));
    next = std::clamp(static_cast<int>(std::lround(good->CRF + share * (poor->CRF - good->CRF))), good->CRF + 1,
                      poor->CRF - 1);
  } else {
    // All on one side (or out of order): step from the trial nearest the target.
    const TCRFTrial& from = *std::min_element(trials.begin(), trials.end(), [target](const TCRFTrial& a, const TCRFTrial& b) {
      return std::abs(a.SSIM - target) < std::abs(b.SSIM - target);
    });
    const double step = (Loss(target) - Loss(from.SSIM)) / SlopeNear(trials, target);
    int jump = std::clamp(static_cast<int>(std::lround(step)), -kLongestJump, kLongestJump);
    if (jump == 0) jump = from.SSIM >= target ? 1 : -1;
    next = from.CRF + jump;
  }
  next = std::clamp(next, scale.Min, scale.Max);
  if (Tried(trials, next)) return std::nullopt;
  return next;
}

// The trial nearest the target; of two as near, the better quality.
const TCRFTrial& Nearest(const std::vector<TCRFTrial>& trials, double target) {
  const TCRFTrial* best = &trials.front();
  for (const TCRFTrial& trial : trials) {
    const double distance = std::abs(trial.SSIM - target), bestDistance = std::abs(best->SSIM - target);
    if (distance < bestDistance - 1e-9 || (std::abs(distance - bestDistance) <= 1e-9 && trial.CRF < best->CRF))
      best = &trial;
  }
  return *best;
}

}  // namespace

TCRFSearch SearchCRF(double ATarget, const TCRFScale& AScale, const TCRFTrialFunction& ATrial, int AMaxTrials) {
  TCRFSearch search;
  int next = std::clamp(AScale.Start, AScale.Min, AScale.Max);
  while (static_cast<int>(search.Trials.size()) < std::max(1, AMaxTrials)) {
    const std::optional<double> ssim = ATrial(next, search.Error);
    if (!ssim) {
      search.Stopped = true;
      return search;
    }
    search.Trials.push_back({next, *ssim});
    if (std::abs(*ssim - ATarget) <= kCRFSearchCloseEnough) break;
    const std::optional<int> candidate = NextCRF(search.Trials, ATarget, AScale);
    if (!candidate) break;
    next = *candidate;
  }
  const TCRFTrial& chosen = Nearest(search.Trials, ATarget);
  search.CRF = chosen.CRF;
  search.PredictedSSIM = chosen.SSIM;
  return search;
}

std::vector<TSampleSpan> PlanSamples(int64_t ADurationUS) {
  constexpr int64_t kSecond = 1000000;
  if (ADurationUS <= 0) return {{0, 2 * kSecond}};
  const int64_t total = std::min(ADurationUS, std::clamp<int64_t>(ADurationUS / 16, kSecond / 2, 5 * kSecond));
  const int count = ADurationUS >= 30 * kSecond ? 3 : ADurationUS >= 10 * kSecond ? 2 : 1;
  const int64_t length = total / count;
  std::vector<TSampleSpan> samples;
  for (int i = 0; i < count; ++i) {
    const int64_t centre = ADurationUS * (2 * i + 1) / (2 * count);
    samples.push_back({std::clamp<int64_t>(centre - length / 2, 0, ADurationUS - length), length});
  }
  return samples;
}

}  // namespace strella::media
