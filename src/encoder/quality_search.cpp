/*
 * Finds the crf for a task's video encoder that reaches a target SSIM, by encoding short samples
 * of the input and measuring them against the source, and later measures the whole written output.
 * SearchQuality builds a TTrials, which plans samples over the span the task converts, and gives
 * media::SearchCRF a callback. Each call of that callback encodes every sample at one crf in a
 * separate TFFmpeg built from copies of the task's options, then measures the result with the
 * geometry from QualityGeometry. QualityGeometry and the sample planning read the task's opened
 * input, so both run before the conversion. MeasureQuality runs once the output is written, and
 * DescribeQuality formats the result.
 */
#include "encoder/quality_search.h"

#include <chrono>
#include <cstdlib>
#include <set>
#include <unistd.h>

#include "encoder/task.h"
#include "engine/engine_state.h"
#include "media/crf_search.h"
#include "media/ff.h"
#include "media/logger.h"
#include "media/ssim.h"
#include "media/text_helpers.h"

namespace strella::encoder {
namespace {

using media::Format;

// A new empty file in the temporary folder with the output's extension, so
// that the trial picks the same muxer; empty when none can be made.
std::string MakeTrialFile(const std::string& outputName) {
  const char* folder = std::getenv("TMPDIR");
  // A dot before the last slash belongs to a folder, not the file: "out.d/video" gets no
  // extension, while "a/b.mkv" gets ".mkv".
  const size_t dot = outputName.rfind('.'), slash = outputName.rfind('/');
  const std::string extension =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : outputName.substr(dot);
  std::string name = std::string(folder && *folder ? folder : "/tmp") + "/strella-trial-XXXXXX" + extension;
  // mkstemps replaces the six X's with a unique tail, keeps the last extension.size() characters
  // as they are, and creates the file. The descriptor is closed at once because only the name is
  // passed on, to the trial's muxer.
  const int fd = ::mkstemps(name.data(), static_cast<int>(extension.size()));
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

// Removes the trial's file however the trial ends.
struct TTrialFile {
  std::string name;
  ~TTrialFile() {
    if (!name.empty()) media::RemoveRegularFile(name);
  }
};

// The input's streams that hold moving pictures.
std::set<int> VideoStreams(const TFFmpeg& task) {
  std::set<int> streams;
  const auto& inputs = task.State().input_files;
  // A task with no input, or with one not yet opened, yields no streams, so the loops over this
  // set below do nothing.
  if (inputs.empty() || !inputs.front().ctx) return streams;
  const AVFormatContext* ctx = inputs.front().ctx;
  // Attached pictures such as cover art are video streams to the library, so they are excluded
  // here.
  for (unsigned i = 0; i < ctx->nb_streams; ++i)
    if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
      streams.insert(static_cast<int>(i));
  return streams;
}

// The task's option lines for a trial: its picture alone, not read back.
std::string TrialExtOptions(const std::string& text, const std::set<int>& videoStreams) {
  // Lines for audio, subtitles, the comment and verify are dropped, so the trial writes only the
  // picture.
  static const std::set<std::string> kDropped = {"newaudio", "newsubtitle", "picture_comment", "verify"};
  std::string lines;
  for (const auto& [name, value] : SplitExtOptions(text)) {
    if (kDropped.count(name)) continue;
    // A map line is kept only when the number after its first colon is a video stream: "0:1" is
    // kept when stream 1 is video. A line with no colon gives -1, which no stream has, so that
    // line is dropped.
    if (name == "map") {
      const size_t colon = value.find(':');
      const int stream = colon == std::string::npos ? -1 : std::atoi(value.c_str() + colon + 1);
      if (!videoStreams.count(stream)) continue;
    }
    lines += name + "=" + value + "\n";
  }
  return lines;
}

// A negative field, such as the -1 that Encode uses to clear one, adds nothing.
int64_t Positive(int64_t value) { return value > 0 ? value : 0; }

// The source's span the task converts: after its start, for its recording time.
media::TSourceSpan ConvertedSpan(const TOutputOptions& o) {
  media::TSourceSpan span;
  // The microsecond field and the millisecond field add up: StartTime 2000000 with StartTimeMS 500
  // gives 2500000 µs. A LengthUS of 0 means no recording limit, as the TTrials constructor reads
  // it.
  span.StartUS = Positive(o.StartTime) + Positive(int64_t{o.StartTimeMS} * 1000);
  span.LengthUS = Positive(o.RecordingTime) + Positive(int64_t{o.RecordingTimeMS} * 1000);
  return span;
}

int Band(int value) { return value > 0 ? value : 0; }

}  // namespace

media::TSSIMGeometry QualityGeometry(const TFFmpeg& task) {
  const TOutputOptions& o = task.OutputOptions;
  media::TSSIMGeometry g;
  g.CropTop = Band(o.CropTop), g.CropBottom = Band(o.CropBottom), g.CropLeft = Band(o.CropLeft),
  g.CropRight = Band(o.CropRight);
  g.PadTop = Band(o.PadTop), g.PadBottom = Band(o.PadBottom), g.PadLeft = Band(o.PadLeft), g.PadRight = Band(o.PadRight);
  AVRational rate{0, 1};
  // An empty or unparsable rate leaves only the crop and pad bands in the geometry.
  if (o.FrameRate.empty() || ff::av_parse_video_rate(&rate, o.FrameRate.c_str()) < 0) return g;
  for (const int stream : VideoStreams(task)) {
    const AVRational source = task.State().input_files.front().ctx->streams[stream]->avg_frame_rate;
    // A rate is recorded only when the source's rate is known and differs from the one asked: "25"
    // against a 25/1 source records nothing.
    if (source.num > 0 && av_cmp_q(source, rate) != 0) g.RateNum = rate.num, g.RateDen = rate.den;
    // Only the first video stream is compared.
    break;
  }
  return g;
}

namespace {

// One picture of the input's first video stream, in microseconds; 0 when its rate is unknown.
int64_t PictureUS(const TFFmpeg& task) {
  for (const int stream : VideoStreams(task)) {
    const AVRational rate = task.State().input_files.front().ctx->streams[stream]->avg_frame_rate;
    // The rate is pictures per second, so one picture lasts den/num seconds. At 25/1 that gives
    // 40000 µs; at 30000/1001 it gives about 33367 µs.
    return rate.num > 0 && rate.den > 0 ? ff::av_rescale(rate.den, 1000000, rate.num) : 0;
  }
  return 0;
}

// A start half-way between two pictures: the trial's first picture is then the
// one just before it, however the converter's clock rounds.
int64_t BetweenPictures(int64_t startUS, int64_t pictureUS) {
  // A zero start, or an unknown picture length, leaves the start unchanged.
  if (startUS <= 0 || pictureUS <= 0) return startUS;
  // With 40000 µs pictures, both 1000000 and 1010000 become 25 * 40000 + 20000 = 1020000.
  return startUS / pictureUS * pictureUS + pictureUS / 2;
}

int64_t InputDurationUS(const TFFmpeg& task) {
  const auto& inputs = task.State().input_files;
  // An unknown duration gives 0, so the constructor's remaining span comes out zero or negative.
  if (inputs.empty() || !inputs.front().ctx || inputs.front().ctx->duration == AV_NOPTS_VALUE) return 0;
  return inputs.front().ctx->duration;
}

// Encodes samples of the task's input at one crf and measures them.
class TTrials {
 public:
  explicit TTrials(TFFmpeg& task)
      : task_(task),
        videoStreams_(VideoStreams(task)),
        geometry_(QualityGeometry(task)),
        converted_(ConvertedSpan(task.OutputOptions)),
        pictureUS_(PictureUS(task)) {
    // The sampled span is the part of the input left after the start, cut to the recording time
    // when that is set and shorter. Input 600 s, start 60 s and recording 120 s give 120 s; an
    // unknown input length with a recording time uses the recording time.
    int64_t duration = InputDurationUS(task) - converted_.StartUS;
    if (converted_.LengthUS > 0 && (duration <= 0 || converted_.LengthUS < duration)) duration = converted_.LengthUS;
    samples_ = media::PlanSamples(duration);
  }

  size_t SampleCount() const { return samples_.size(); }

  // The SSIM of every sample's pictures together at ACRF.
  std::optional<double> Measure(int crf, std::string& error) {
    double sum = 0;
    int pictures = 0;
    for (const media::TSampleSpan& sample : samples_) {
      const std::optional<media::TSSIM> ssim = MeasureSample(crf, sample, error);
      if (!ssim) return std::nullopt;
      sum += ssim->All * ssim->Pictures;
      pictures += ssim->Pictures;
    }
    media::Log(&task_, media::llInfo, Format("Quality search: crf %d gives SSIM %.4f on %d pictures", crf,
                                             sum / pictures, pictures));
    return sum / pictures;
  }

 private:
  // The stop is checked before each sample, so a stopped outer run ends the search between
  // samples. The trial file is deleted by its destructor after the measure, on every return path.
  std::optional<media::TSSIM> MeasureSample(int crf, const media::TSampleSpan& sample, std::string& error) {
    if (task_.StopRequested()) {
      error = "stopped";
      return std::nullopt;
    }
    TTrialFile file{MakeTrialFile(task_.OutputOptions.FileName)};
    if (file.name.empty()) {
      error = "no temporary file can be made for a trial";
      return std::nullopt;
    }
    // The encode and the measure use the same start, so the trial's pictures line up with the
    // source's.
    const int64_t start = BetweenPictures(converted_.StartUS + sample.StartUS, pictureUS_);
    if (!Encode(crf, start, sample.LengthUS, file.name, error)) return std::nullopt;
    // Passing the stop test lets a stopped outer run also end the measure early.
    return media::MeasureSSIM(file.name, task_.InputOptions.FileName, {start, sample.LengthUS}, geometry_, error,
                              [this] { return task_.StopRequested(); });
  }

  // One trial: the task's own options, its picture alone, the sample's span, the crf.
  bool Encode(int crf, int64_t start, int64_t length, const std::string& fileName, std::string& error) {
    TFFmpeg trial;
    // Besides the defaults the constructor sets, Reset allocates the option contexts.
    trial.Reset();
    trial.SetVerbosity(-1);
    // With the task's tag, the trial's log lines are counted as the task's.
    trial.SetLogTag(task_.LogTag());
    trial.InputOptions = task_.InputOptions;
    // The millisecond start is cleared so that only StartTime, in microseconds, places the seek.
    trial.InputOptions.StartTimeMS = -1;
    // The input seeks to the start and counts from it: pictures the seek gives
    // before it fall before the output's first and are dropped.
    trial.InputOptions.StartTime = start;
    trial.OutputOptions = task_.OutputOptions;
    TOutputOptions& out = trial.OutputOptions;
    out.FileName = fileName;
    // The output keeps no start of its own because the input's seek already places the sample; its
    // length is the sample's.
    out.StartTimeMS = out.StartTime = -1;
    out.RecordingTimeMS = -1;
    out.RecordingTime = length;
    out.DisableAudio = out.DisableSubtitle = true;
    // Without a target, the trial's own BeforeTranscode returns at once instead of starting a
    // search of its own.
    out.QualityTarget.reset();
    out.ExtOptions = TrialExtOptions(out.ExtOptions, videoStreams_);
    // The outer run's stop ends the trial at its next packet.
    trial.PacketWriteCallback = [this](engine::TCustomFFmpeg* sender, int, int64_t) {
      if (task_.StopRequested()) sender->StopConvert(false);
      return true;
    };
    try {
      // Options must be applied before each file is opened. Stream-pass lines need the output to
      // exist, and the crf must go to the output's encoder after the output is added and before it
      // is opened.
      trial.ApplyInputOptions();
      if (!trial.AddInputFile(trial.InputOptions.FileName)) throw engine::FFmpegException(trial.LastErrMsg());
      trial.ApplyOutputOptions();
      if (trial.AddOutputFile(fileName) < 0) throw engine::FFmpegException(trial.LastErrMsg());
      trial.ParseExtOptions(out.ExtOptions, epStream);
      if (!trial.SetVideoEncoderOption("crf", std::to_string(crf)))
        throw engine::FFmpegException("the video encoder takes no constant quality (crf)");
    } catch (const std::exception& e) {
      error = e.what();
      return false;
    }
    // This runs in the foreground, so it returns only after the trial has ended.
    trial.StartConvert(false);
    // A run that is not finished and has no error was stopped.
    if (trial.ErrorFlag() || !trial.Finished()) {
      error = trial.ErrorFlag() ? trial.ErrorMessage() : "stopped";
      return false;
    }
    return true;
  }

  TFFmpeg& task_;
  std::set<int> videoStreams_;
  media::TSSIMGeometry geometry_;
  media::TSourceSpan converted_;
  int64_t pictureUS_ = 0;
  std::vector<media::TSampleSpan> samples_;
};

}  // namespace

// The target is dereferenced without a check, so the task must have one set.
TQualityResult SearchQuality(TFFmpeg& ATask) {
  const TQualityTarget& target = *ATask.OutputOptions.QualityTarget;
  const auto began = std::chrono::steady_clock::now();
  TTrials trials(ATask);
  const media::TCRFSearch search =
      media::SearchCRF(target.SSIM, {target.MinCRF, target.MaxCRF, target.StartCRF},
                       [&](int crf, std::string& error) { return trials.Measure(crf, error); });
  // Stopped covers both the outer stop and a trial that failed. A stop returns an empty result,
  // and any other cause fails the run.
  if (search.Stopped) {
    if (ATask.StopRequested()) return {};
    throw engine::FFmpegException("The quality search failed: " + search.Error);
  }
  // The task's own encoders are not yet opened, so they still take the option.
  if (!ATask.SetVideoEncoderOption("crf", std::to_string(search.CRF)))
    throw engine::FFmpegException("The video encoder takes no constant quality (crf) to search");
  TQualityResult result;
  result.TargetSSIM = target.SSIM;
  result.CRF = search.CRF;
  result.SampleSSIM = search.PredictedSSIM;
  result.Trials = static_cast<int>(search.Trials.size());
  result.Samples = static_cast<int>(trials.SampleCount());
  result.SearchSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  media::Log(&ATask, media::llInfo,
             Format("Quality search: crf %d for SSIM %.4f (%d trials of %d samples, %.1f s)", result.CRF,
                    result.TargetSSIM, result.Trials, result.Samples, result.SearchSeconds));
  return result;
}

// A failed measure never raises: it leaves SSIM empty and records why in Unmeasured.
void MeasureQuality(const TFFmpeg& ATask, const media::TSSIMGeometry& AGeometry, TQualityResult& AResult) {
  std::string error;
  const auto ssim = media::MeasureSSIM(ATask.OutputOptions.FileName, ATask.InputOptions.FileName,
                                       ConvertedSpan(ATask.OutputOptions), AGeometry, error,
                                       [&ATask] { return ATask.StopRequested(); });
  if (ssim) AResult.SSIM = ssim->All;
  else AResult.Unmeasured = error;
}

// crf 24 with SSIM 0.9803 and a target of 0.98 gives "crf 24, SSIM 0.9803 (target 0.9800)".
std::string DescribeQuality(const TQualityResult& AResult) {
  const std::string measured =
      AResult.SSIM ? Format("SSIM %.4f", *AResult.SSIM) : "SSIM not measured (" + AResult.Unmeasured + ")";
  return Format("crf %d, %s (target %.4f)", AResult.CRF, measured.c_str(), AResult.TargetSSIM);
}

}  // namespace strella::encoder
