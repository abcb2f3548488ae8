// The crf search on fake quality curves: it lands on the value nearest the
// target within its trial budget, keeps to the encoder's scale when the
// target lies beyond it, and stops on a trial that cannot be measured. The
// sample plan stays short, inside the file and spread through it.
#include "media/crf_search.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strella::media {
namespace {

// SSIM = 1 - exp(base + slope * crf), with an optional wobble of short samples.
struct FakeCurve {
  const char* name;
  double base, slope, wobble;
  double target;
  TCRFScale scale;
};

double SSIMOf(const FakeCurve& curve, int crf) {
  const double ssim = 1 - std::exp(curve.base + curve.slope * crf);
  return ssim + curve.wobble * std::sin(crf * 1.7);
}

// The value of the scale whose SSIM is nearest the target.
int BestCRF(const FakeCurve& curve) {
  int best = curve.scale.Min;
  for (int crf = curve.scale.Min; crf <= curve.scale.Max; ++crf)
    if (std::abs(SSIMOf(curve, crf) - curve.target) < std::abs(SSIMOf(curve, best) - curve.target)) best = crf;
  return best;
}

class CRFSearchOnCurve : public ::testing::TestWithParam<FakeCurve> {};

TEST_P(CRFSearchOnCurve, LandsNearestTheTargetWithinTheBudget) {
  const FakeCurve& curve = GetParam();
  int calls = 0;
  const TCRFSearch search = SearchCRF(curve.target, curve.scale, [&](int crf, std::string&) -> std::optional<double> {
    ++calls;
    EXPECT_GE(crf, curve.scale.Min);
    EXPECT_LE(crf, curve.scale.Max);
    return SSIMOf(curve, crf);
  });
  ASSERT_FALSE(search.Stopped);
  EXPECT_LE(calls, kMaxCRFTrials);
  EXPECT_EQ(static_cast<int>(search.Trials.size()), calls);
  EXPECT_DOUBLE_EQ(search.PredictedSSIM, SSIMOf(curve, search.CRF));
  const int best = BestCRF(curve);
  // Within the search's own tolerance of the target, or on the best value or its neighbour.
  const double missed = std::abs(SSIMOf(curve, search.CRF) - curve.target);
  EXPECT_TRUE(missed <= kCRFSearchCloseEnough || std::abs(search.CRF - best) <= 1)
      << "chose crf " << search.CRF << " (SSIM " << SSIMOf(curve, search.CRF) << "), best " << best << " ("
      << SSIMOf(curve, best) << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Curves, CRFSearchOnCurve,
    ::testing::Values(
        // A calm picture: high SSIM, the target lies above the start.
        FakeCurve{"calm_x264", -7.5, 0.11, 0, 0.98, {0, 51, 23}},
        // A busy picture: the target needs a much lower crf than the start.
        FakeCurve{"busy_x264", -4.6, 0.12, 0, 0.98, {0, 51, 23}},
        // A curve steeper and flatter than the typical slope.
        FakeCurve{"steep", -9.0, 0.25, 0, 0.95, {0, 51, 23}},
        FakeCurve{"flat", -5.0, 0.04, 0, 0.97, {0, 63, 31}},
        // Short samples measure with a wobble: SSIM is not strictly falling.
        FakeCurve{"wobbly_vp9", -6.0, 0.08, 0.0008, 0.985, {0, 63, 31}},
        // Beyond the scale: even crf 0 misses a high target; the loosest value still exceeds a low one.
        FakeCurve{"unreachable_high", -2.0, 0.05, 0, 0.999, {0, 51, 23}},
        FakeCurve{"beyond_low", -12.0, 0.05, 0, 0.90, {0, 51, 23}}),
    [](const ::testing::TestParamInfo<FakeCurve>& info) { return std::string(info.param.name); });

TEST(CRFSearch, KeepsToTheScaleEdgeWhenTheTargetLiesBeyondIt) {
  const auto search = [](double target) {
    return SearchCRF(target, {10, 40, 23}, [](int crf, std::string&) -> std::optional<double> {
      return 1 - std::exp(-6.0 + 0.1 * crf);
    });
  };
  EXPECT_EQ(search(0.9999).CRF, 10);
  EXPECT_EQ(search(0.5).CRF, 40);
}

TEST(CRFSearch, StopsWithTheReasonWhenATrialCannotBeMeasured) {
  int calls = 0;
  const TCRFSearch search = SearchCRF(0.98, {0, 51, 23}, [&](int crf, std::string& error) -> std::optional<double> {
    if (++calls == 2) {
      error = "the trial could not be encoded";
      return std::nullopt;
    }
    return 1 - std::exp(-6.0 + 0.1 * crf);
  });
  EXPECT_TRUE(search.Stopped);
  EXPECT_EQ(search.Error, "the trial could not be encoded");
  EXPECT_EQ(calls, 2);
}

struct SamplePlanCase {
  const char* name;
  int64_t durationUS;
  size_t samples;
};

class SamplePlan : public ::testing::TestWithParam<SamplePlanCase> {};

// Together a sixteenth of the file (at least half a second, at most five), inside it, apart and in order.
TEST_P(SamplePlan, IsShortSpreadAndInsideTheFile) {
  const SamplePlanCase& c = GetParam();
  const std::vector<TSampleSpan> plan = PlanSamples(c.durationUS);
  ASSERT_EQ(plan.size(), c.samples);
  int64_t total = 0, end = 0;
  for (const TSampleSpan& span : plan) {
    EXPECT_GT(span.LengthUS, 0);
    EXPECT_GE(span.StartUS, end) << "samples in order and apart";
    end = span.StartUS + span.LengthUS;
    total += span.LengthUS;
    if (c.durationUS > 0) {
      EXPECT_LE(end, c.durationUS);
    }
  }
  if (c.durationUS > 0) {
    EXPECT_LE(total, std::max<int64_t>(std::min<int64_t>(c.durationUS, 500000), c.durationUS / 16) + 1);
    EXPECT_LE(total, 5000000);
  }
}

INSTANTIATE_TEST_SUITE_P(Durations, SamplePlan,
                         ::testing::Values(SamplePlanCase{"unknown", 0, 1}, SamplePlanCase{"half_second", 500000, 1},
                                           SamplePlanCase{"four_seconds", 4000000, 1},
                                           SamplePlanCase{"twenty_seconds", 20000000, 2},
                                           SamplePlanCase{"two_minutes", 120000000, 3},
                                           SamplePlanCase{"two_hours", 7200000000, 3}),
                         [](const ::testing::TestParamInfo<SamplePlanCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace strella::media
