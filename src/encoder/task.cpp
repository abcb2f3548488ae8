#include "encoder/task.h"

#include "engine/presets_targets.h"
#include "engine/engine_state.h"
#include "media/logger.h"

namespace strella::encoder {

TFFmpeg::TFFmpeg() {
  ResetInputOptions(InputOptions);
  ResetOutputOptions(OutputOptions);
}

// The end notice reads this task's own fields, so the run ends while they live.
TFFmpeg::~TFFmpeg() { StopAndWaitForEnd(); }

void TFFmpeg::ParseExtOptions(const std::string& text, TExtOptionsPass pass) {
  for (const auto& [name, value] : SplitExtOptions(text)) {
    if (PassOfOption(name) == pass) ParseOption(name, value);
  }
}

void TFFmpeg::ApplyInputOptions() {
  ParseExtOptions(InputOptions.ExtOptions, epGeneral);
  ApplySteps(*this, InputFieldSteps(InputOptions));
}

void TFFmpeg::ApplyOutputOptions() {
  const std::string target = TargetName(OutputOptions.Target);
  if (!target.empty()) {
    engine::ApplyTarget(*this, target, TargetNormName(OutputOptions.TargetNorm),
                        TargetDefaultNormName(OutputOptions.TargetDefaultNorm));
  }
  ParseExtOptions(OutputOptions.ExtOptions, epGeneral);
  ApplySteps(*this, OutputFieldSteps(OutputOptions));
  ParseExtOptions(OutputOptions.ExtOptions, epPreset);
}

void TFFmpeg::BeforeTranscode() {
  Quality.reset();
  if (!OutputOptions.QualityTarget || OutputOptions.DisableVideo) return;
  // The files the run really reads and writes, for the trials and the measure.
  if (!State().input_files.empty()) InputOptions.FileName = State().input_files.front().file_name;
  if (!State().output_owned.empty()) OutputOptions.FileName = State().output_owned.front()->file_name;
  quality_geometry_ = QualityGeometry(*this);
  TQualityResult result = SearchQuality(*this);
  if (!StopRequested()) Quality = result;
}

// The output's SSIM is a measure, not a check: one that cannot be taken is
// noted and the conversion stands.
void TFFmpeg::AfterTranscode() {
  if (!Quality) return;
  MeasureQuality(*this, quality_geometry_, *Quality);
  media::Log(this, Quality->SSIM ? media::llInfo : media::llWarning, "Target quality: " + DescribeQuality(*Quality));
}

}  // namespace strella::encoder
