/*
 * Measures the EBU R128 loudness of one audio stream: it decodes the stream whole and passes every
 * frame through an optional filter chain into the libraries' ebur128 filter. The filter graph is
 * built lazily, from the format of the first decoded frame. After every push, every frame waiting
 * at the sink is read, and TMeter keeps the latest integrated loudness, range and true peak.
 * Because ebur128 reports running figures, the values left after the final drain cover the whole
 * stream. MeasureLoudness then turns them into TLoudness, with the peak in dB and the gate derived
 * from the integrated value.
 */
#include "media/loudness.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "media/ff.h"
#include "media/file_reader.h"
#include "media/filter_chain.h"
#include "media/loader.h"
#include "media/text_helpers.h"

namespace strella::media {
namespace {

// What ebur128 last wrote into a frame's metadata: the figures so far.
struct TMeter {
  // Each figure stays empty until a frame carries its key; later frames overwrite earlier ones, so
  // the last report wins.
  std::optional<double> integrated, range, peak;
  void Read(const AVFrame* frame) {
    const auto value = [&](const char* key, std::optional<double>& into) {
      if (const AVDictionaryEntry* entry = ff::av_dict_get(frame->metadata, key, nullptr, 0))
        into = std::strtod(entry->value, nullptr);
    };
    value("lavfi.r128.I", integrated);
    value("lavfi.r128.LRA", range);
    value("lavfi.r128.true_peak", peak);  // linear
  }
};

struct TMeterGraph {
  FilterGraphPtr graph{ff::avfilter_graph_alloc()};
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
};

// abuffer -> [filters] -> ebur128 (true peaks, figures in each frame's
// metadata) -> abuffersink, for the decoded frames' format.
bool BuildMeter(TMeterGraph& meter, const AVFrame* frame, const std::string& filters) {
  AVFilterGraph* graph = meter.graph.get();
  if (!graph) return false;
  AVChannelLayout layout{};
  // A layout in native order is kept; any other order is replaced with the default layout for its
  // channel count, so describe yields a name abuffer can parse (two channels of unspecified order
  // become "stereo").
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) ff::av_channel_layout_copy(&layout, &frame->ch_layout);
  else ff::av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
  char layoutName[128] = "";
  ff::av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
  ff::av_channel_layout_uninit(&layout);
  // The time base is one sample, for example 1/48000 at 48 kHz.
  const std::string args =
      Format("time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", frame->sample_rate, frame->sample_rate,
             ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format)), layoutName);
  // AFilters run ahead of the meter, so it measures the sound as they leave it: "volume=2" gives
  // "volume=2,ebur128=peak=true:metadata=1", and an empty AFilters gives the meter alone.
  const std::string chain = (filters.empty() ? "" : filters + ",") + "ebur128=peak=true:metadata=1";
  return ff::avfilter_graph_create_filter(&meter.source, ff::avfilter_get_by_name("abuffer"), "src", args.c_str(),
                                          nullptr, graph) >= 0 &&
         ff::avfilter_graph_create_filter(&meter.sink, ff::avfilter_get_by_name("abuffersink"), "out", nullptr,
                                          nullptr, graph) >= 0 &&
         LinkFilterChain(graph, meter.source, meter.sink, chain) && ff::avfilter_graph_config(graph, nullptr) >= 0;
}

void ReadMeter(TMeterGraph& meter, AVFrame* frame, TMeter& figures) {
  // Takes everything the sink holds right now; EAGAIN or end of stream ends the loop.
  while (ff::av_buffersink_get_frame(meter.sink, frame) >= 0) {
    figures.Read(frame);
    ff::av_frame_unref(frame);
  }
}

}  // namespace

std::optional<TLoudness> MeasureLoudness(const std::string& AFileName, int AStreamIndex, const std::string& AFilters,
                                         std::string& AError) {
  const InputPtr input = OpenInputFile(AFileName, AError);
  if (!input) return std::nullopt;
  // A negative index lets the library choose the best audio stream, but a given index must still
  // name an audio stream.
  const int index = AStreamIndex >= 0 ? AStreamIndex
                                      : ff::av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0 || index >= static_cast<int>(input->nb_streams) ||
      input->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
    AError = AFileName + ": no sound to measure";
    return std::nullopt;
  }
  const DecoderPtr decoder = OpenStreamDecoder(input->streams[index], AError);
  if (!decoder) return std::nullopt;
  PacketPtr packet(ff::av_packet_alloc());
  FramePtr decoded(ff::av_frame_alloc()), measured(ff::av_frame_alloc());
  if (!packet || !decoded || !measured) {
    AError = "out of memory";
    return std::nullopt;
  }
  TMeterGraph meter;
  TMeter figures;
  bool ended = false;
  while (!ended) {
    const bool read = FeedNextPacket(input.get(), decoder.get(), packet.get(), index);
    int result;
    while ((result = ff::avcodec_receive_frame(decoder.get(), decoded.get())) >= 0) {
      if (!meter.source && !BuildMeter(meter, decoded.get(), AFilters)) {
        AError = "the loudness meter cannot be built";
        return std::nullopt;
      }
      decoded->pts = AV_NOPTS_VALUE;
      // A frame of another format than the first is left out of the measure.
      if (ff::av_buffersrc_add_frame_flags(meter.source, decoded.get(), 0) >= 0) ReadMeter(meter, measured.get(), figures);
      // With flags 0 a successful push takes the frame's references; after a refused push the
      // frame still holds data, and this unref releases it in either case.
      ff::av_frame_unref(decoded.get());
    }
    // Before the end of the file, the inner loop stops when the decoder needs input. After the
    // drain packet it runs until the decoder reports its end, so the last frames are measured
    // before the outer loop stops.
    ended = !read;
  }
  // The null frame closes the meter's input, so ebur128 gives its final figures, which are read
  // here.
  if (meter.source && ff::av_buffersrc_add_frame_flags(meter.source, nullptr, 0) >= 0)
    ReadMeter(meter, measured.get(), figures);
  // -70 LUFS is the absolute gate; a figure that is missing, not finite or below it means no block
  // passed the gate.
  if (!figures.integrated || !std::isfinite(*figures.integrated) || *figures.integrated < -70) {
    AError = AFileName + ": the sound is silent or too short to measure";
    return std::nullopt;
  }
  TLoudness loudness;
  loudness.Integrated = *figures.integrated;
  loudness.Range = figures.range.value_or(0);
  // A linear peak of 0.5 gives 20·log10(0.5) ≈ -6.02 dB; a missing or zero peak gives -99.
  loudness.TruePeak = figures.peak && *figures.peak > 0 ? 20 * std::log10(*figures.peak) : -99;
  // The relative gate lies 10 LU below the loudness of the blocks above the absolute one.
  loudness.Threshold = loudness.Integrated - 10;
  return loudness;
}

}  // namespace strella::media
