// A target quality: each file's crf is searched for the SSIM asked, and the
// whole output lands within 0.005 of it whatever the picture holds; a calm
// picture and a busy one need different crf values. The report says both,
// and the SSIM it gives is what an independent measure of the output finds.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "run_program.h"

namespace strella::cli {
namespace {

constexpr double kTarget = 0.98;
constexpr double kTolerance = 0.005;

std::vector<nlohmann::json> ReportRows(const std::string& file) {
  std::vector<nlohmann::json> rows;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) rows.push_back(nlohmann::json::parse(line));
  return rows;
}

// The ffmpeg program's SSIM of an output against its source: a peer's measure, not ours.
double PeerSSIM(const std::string& output, const std::string& source) {
  const std::string log =
      Shell("ffmpeg -hide_banner -nostats -i " + Quote(output) + " -i " + Quote(source) + " -lavfi ssim -f null - 2>&1")
          .second;
  std::smatch match;
  const std::regex all("All:([0-9.]+)");
  return std::regex_search(log, match, all) ? std::stod(match[1]) : -1;
}

struct QualityCase {
  const char* name;
  const char* profile;
};

class TargetQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(TargetQuality, CalmAndBusyPicturesLandOnTheTargetWithDifferentCRF) {
  // Lossless sources, so that only our encode loses quality.
  const std::string calm = fixtures::MadeWithFfmpeg(
      "quality_calm.mkv", "-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -pix_fmt yuv420p -c:v ffv1");
  const std::string busy = fixtures::MadeWithFfmpeg(
      "quality_busy.mkv",
      "-f lavfi -i mandelbrot=size=320x240:rate=25 -t 4 -vf noise=alls=24:allf=t -pix_fmt yuv420p -c:v ffv1");
  ASSERT_FALSE(calm.empty());
  ASSERT_FALSE(busy.empty());
  const std::string dir = fixtures::ScratchDir(std::string("cli_target_quality_") + GetParam().name);
  const auto [status, log] = RunCli({"-p", GetParam().profile, "--target-ssim", "0.98", "-o", dir + "/out",
                                     "--report", dir + "/r.jsonl", calm, busy});
  ASSERT_EQ(status, 0) << log;
  const std::vector<nlohmann::json> rows = ReportRows(dir + "/r.jsonl");
  ASSERT_EQ(rows.size(), 2u);
  for (const nlohmann::json& row : rows) {
    ASSERT_EQ(row["status"], "Done") << row.dump();
    ASSERT_TRUE(row["crf"].is_number_integer()) << row.dump();
    ASSERT_TRUE(row["ssim"].is_number()) << row.dump();
    const double ssim = row["ssim"].get<double>();
    EXPECT_NEAR(ssim, kTarget, kTolerance) << row.dump();
    EXPECT_NEAR(PeerSSIM(row["output"], row["input"]), ssim, 0.001) << row.dump();
    bool noted = false;
    for (const auto& note : row["notes"]) noted = noted || note.get<std::string>().find("Target quality: crf") == 0;
    EXPECT_TRUE(noted) << row.dump();
  }
  EXPECT_GT(rows[0]["crf"].get<int>(), rows[1]["crf"].get<int>() + 3) << "a calm picture takes a higher crf";
}

// MP4 times pictures at a fixed rate, WebM one by one: the trials' samples must match the source in both.
INSTANTIATE_TEST_SUITE_P(Profiles, TargetQuality,
                         ::testing::Values(QualityCase{"h264_mp4", "MP4 - H.264 + AAC (*.mp4)"},
                                           QualityCase{"vp9_webm", "WebM - VP9 + Opus (*.webm)"}),
                         [](const ::testing::TestParamInfo<QualityCase>& info) { return std::string(info.param.name); });

TEST(TargetQualityRefusal, IsRefusedForAProfileWithoutConstantQuality) {
  const std::string dir = fixtures::ScratchDir("cli_target_quality_refused");
  const auto [status, log] = RunCli({"-p", "MP4 - MPEG4 Video (*.mp4)", "--target-ssim", "0.98", "-o", dir + "/out",
                                     fixtures::Path("clip.mp4")});
  EXPECT_NE(status, 0);
  EXPECT_NE(log.find("constant quality"), std::string::npos) << log;
}

}  // namespace
}  // namespace strella::cli
