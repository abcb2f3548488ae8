// A target quality for one task: before the conversion, trial encodes of a
// few short samples of the input find the crf that gives the SSIM asked
// (media/crf_search.h); the task then converts with it, and the whole
// output's SSIM against its source is measured once it is written.
#pragma once

#include <optional>
#include <string>

#include "media/ssim.h"

namespace strella::encoder {

class TFFmpeg;

struct TQualityResult {
  double TargetSSIM = 0;
  int CRF = 0;
  double SampleSSIM = 0;       // what the samples gave at that crf
  int Trials = 0;              // crf values tried
  int Samples = 0;             // samples each trial encoded
  double SearchSeconds = 0;    // wall time of the search
  std::optional<double> SSIM;  // the whole output's
  std::string Unmeasured;      // why the whole output's SSIM is missing
};

// Searches the task's crf and sets it on the task's video encoder; raises
// engine::FFmpegException when no trial can be encoded or measured.
TQualityResult SearchQuality(TFFmpeg& ATask);

// Where the task's encoded pictures stand against its source (bands, cut
// edges, a changed rate); read while the task's input is open.
media::TSSIMGeometry QualityGeometry(const TFFmpeg& ATask);

// Measures the written output of the task against its input into AResult.
void MeasureQuality(const TFFmpeg& ATask, const media::TSSIMGeometry& AGeometry, TQualityResult& AResult);

// "crf 24, SSIM 0.9803 (target 0.980)": for the log and the row's notes.
std::string DescribeQuality(const TQualityResult& AResult);

}  // namespace strella::encoder
