/*
 * Computes the mean SSIM of an encoded video against a span of its source. Both files are decoded
 * and fed into one filter graph, which takes the pad bands off the encoded pictures, and cuts,
 * re-times, scales and reformats the source to match before the ssim filter scores each pair.
 * TPictureReader decodes one file's best video stream, and NextSourcePicture keeps only the source
 * pictures inside the span. MeasureSSIM builds the graph from the first picture of each side and
 * then feeds the two sides in order of time, each counted from its own first picture. It reads the
 * scores after every push and averages the per-picture "All" values.
 */
#include "media/ssim.h"

#include <cstdlib>

#include "media/ff.h"
#include "media/file_reader.h"
#include "media/filter_chain.h"
#include "media/loader.h"
#include "media/text_helpers.h"

namespace strella::media {
namespace {

// How often the measure asks whether to stop, in pictures.
constexpr int kPicturesBetweenStopChecks = 16;

// One file's first video stream, decoded picture by picture.
class TPictureReader {
 public:
  // Open must succeed before any other member is called; the other members use input_ and decoder_
  // without checking them.
  bool Open(const std::string& fileName, std::string& error) {
    input_ = OpenInputFile(fileName, error);
    if (!input_) return false;
    index_ = ff::av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index_ < 0) {
      error = fileName + ": no pictures to compare";
      return false;
    }
    // Every core: the measure decodes two files in full.
    decoder_ = OpenStreamDecoder(input_->streams[index_], error, 0);
    if (!decoder_) return false;
    // packet_ is allocated when the reader is built; a failed allocation is only reported here.
    if (!packet_) {
      error = "out of memory";
      return false;
    }
    return true;
  }

  // Jumps to the key picture at or before AStartUS of the file's clock.
  void SeekTo(int64_t startUS) {
    // A start at or before zero skips the seek, so decoding begins with the file's first packet.
    // The target uses the AV_TIME_BASE clock (stream -1) and is moved by the file's start time,
    // because startUS counts from that start.
    if (startUS <= 0) return;
    ff::av_seek_frame(input_.get(), -1, startUS + Origin(), AVSEEK_FLAG_BACKWARD);
  }

  // The next picture into AFrame; false at the end.
  bool Next(AVFrame* frame) {
    // On EAGAIN one more packet of this stream is fed, or the drain signal at the end of the file.
    // Once drained, or on any other decoder result, the answer is false.
    for (;;) {
      const int received = ff::avcodec_receive_frame(decoder_.get(), frame);
      if (received >= 0) return true;
      if (received != AVERROR(EAGAIN) || drained_) return false;
      Feed();
    }
  }

  // A picture's time in microseconds from the file's start.
  int64_t TimeUS(const AVFrame* frame) const {
    // best_effort_timestamp is preferred to pts; a picture with neither counts as time 0. With a
    // stamp of 90000 in 1/90000 and a start time of 500000 µs, 1000000 − 500000 gives 500000 µs.
    const int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (stamp == AV_NOPTS_VALUE) return 0;
    return ff::av_rescale_q(stamp, Stream()->time_base, AV_TIME_BASE_Q) - Origin();
  }

  const AVStream* Stream() const { return input_->streams[index_]; }

 private:
  // start_time is in AV_TIME_BASE units, which are microseconds; an unknown start counts as 0.
  int64_t Origin() const { return input_->start_time != AV_NOPTS_VALUE ? input_->start_time : 0; }

  void Feed() {
    // Reads until one packet of this stream has been sent; the packets of other streams are only
    // released.
    while (ff::av_read_frame(input_.get(), packet_.get()) >= 0) {
      const bool ours = packet_->stream_index == index_;
      if (ours) ff::avcodec_send_packet(decoder_.get(), packet_.get());
      ff::av_packet_unref(packet_.get());
      if (ours) return;
    }
    // At the end of the file the null packet starts the decoder's draining; drained_ keeps Next
    // from feeding again.
    ff::avcodec_send_packet(decoder_.get(), nullptr);
    drained_ = true;
  }

  InputPtr input_;
  DecoderPtr decoder_;
  PacketPtr packet_{ff::av_packet_alloc()};
  int index_ = -1;
  bool drained_ = false;
};

// The two buffer inputs, enc and src, and the sink belong to graph and are freed with it.
struct TCompareGraph {
  FilterGraphPtr graph{ff::avfilter_graph_alloc()};
  AVFilterContext* encoded = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
};

// An unknown aspect (a numerator of 0 or less) is passed as 1/1. The time base is the stream's
// own, matching the stamps the decoded frames carry.
std::string BufferArgs(const AVFrame* frame, const AVStream* stream) {
  const AVRational aspect = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{1, 1};
  return Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width, frame->height,
                frame->format, stream->time_base.num, stream->time_base.den, aspect.num, aspect.den);
}

// The encoded pictures lose their bands; the source loses its cut edges,
// takes the encoded rate and size and the encoded pixel format.
std::string GraphText(const AVFrame* encoded, const TSSIMGeometry& g) {
  // With 1920x1080 encoded pictures and PadTop = PadBottom = 140, the result is 1920x800, cropped
  // from offset (0,140); the source is scaled to that size.
  const int width = encoded->width - g.PadLeft - g.PadRight, height = encoded->height - g.PadTop - g.PadBottom;
  // PTS-STARTPTS restarts each side at zero and settb=AVTB puts both on microseconds, so ssim
  // pairs pictures by their time from each side's start.
  std::string main = "[enc]setpts=PTS-STARTPTS,settb=AVTB";
  if (g.PadLeft || g.PadRight || g.PadTop || g.PadBottom)
    main += Format(",crop=%d:%d:%d:%d", width, height, g.PadLeft, g.PadTop);
  std::string reference = "[src]setpts=PTS-STARTPTS,settb=AVTB";
  if (g.CropLeft || g.CropRight || g.CropTop || g.CropBottom)
    reference += Format(",crop=iw-%d:ih-%d:%d:%d", g.CropLeft + g.CropRight, g.CropTop + g.CropBottom, g.CropLeft,
                        g.CropTop);
  // The source is re-timed only when a rate is given; otherwise it keeps its own pictures.
  if (g.RateNum > 0 && g.RateDen > 0) reference += Format(",fps=%d/%d", g.RateNum, g.RateDen);
  // The format step gives ssim two inputs of the same pixel format and size; setsar=1 on both
  // sides makes their aspects agree.
  reference += Format(",scale=%d:%d:flags=bicubic,format=%s,setsar=1", width, height,
                      ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(encoded->format)));
  // shortest=1 ends the comparison as soon as either input ends.
  return main + ",setsar=1[m];" + reference + "[r];[m][r]ssim=shortest=1[out]";
}

bool BuildGraph(TCompareGraph& compare, const AVFrame* encoded, const AVStream* encodedStream, const AVFrame* source,
                const AVStream* sourceStream, const TSSIMGeometry& geometry) {
  AVFilterGraph* graph = compare.graph.get();
  if (!graph) return false;
  const AVFilter* buffer = ff::avfilter_get_by_name("buffer");
  if (ff::avfilter_graph_create_filter(&compare.encoded, buffer, "enc", BufferArgs(encoded, encodedStream).c_str(),
                                       nullptr, graph) < 0 ||
      ff::avfilter_graph_create_filter(&compare.source, buffer, "src", BufferArgs(source, sourceStream).c_str(),
                                       nullptr, graph) < 0 ||
      ff::avfilter_graph_create_filter(&compare.sink, ff::avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                       graph) < 0)
    return false;
  // outputs names the open outputs the text's [enc] and [src] labels attach to, and inputs names
  // the sink [out].
  AVFilterInOut* outputs = ff::avfilter_inout_alloc();
  AVFilterInOut* second = ff::avfilter_inout_alloc();
  AVFilterInOut* inputs = ff::avfilter_inout_alloc();
  bool ok = outputs && second && inputs;
  if (ok) {
    outputs->name = ff::av_strdup("enc");
    outputs->filter_ctx = compare.encoded;
    outputs->next = second;
    second->name = ff::av_strdup("src");
    second->filter_ctx = compare.source;
    // Once linked, second is reached through outputs->next; clearing it keeps the last free from
    // releasing it twice. When an allocation failed, second is still owned here and is freed
    // below.
    second = nullptr;
    inputs->name = ff::av_strdup("out");
    inputs->filter_ctx = compare.sink;
    ok = ff::avfilter_graph_parse_ptr(graph, GraphText(encoded, geometry).c_str(), &inputs, &outputs, nullptr) >= 0 &&
         ff::avfilter_graph_config(graph, nullptr) >= 0;
  }
  // Parsing leaves in these lists whatever it did not link; the frees release the remainder, and
  // freeing a null list does nothing.
  ff::avfilter_inout_free(&inputs);
  ff::avfilter_inout_free(&outputs);
  ff::avfilter_inout_free(&second);
  return ok;
}

struct TTally {
  double sum = 0;
  int pictures = 0;
};

void ReadScores(const TCompareGraph& compare, AVFrame* frame, TTally& tally) {
  while (ff::av_buffersink_get_frame(compare.sink, frame) >= 0) {
    // Only frames that carry lavfi.ssim.All are counted, so the tally holds scored pairs only.
    if (const AVDictionaryEntry* entry = ff::av_dict_get(frame->metadata, "lavfi.ssim.All", nullptr, 0)) {
      tally.sum += std::strtod(entry->value, nullptr);
      ++tally.pictures;
    }
    ff::av_frame_unref(frame);
  }
}

// How early a picture may start and still be the first after a start: one
// picture. A start half-way between two pictures (as the trials take them)
// gets the picture just before it, which the converter keeps whether its
// container times pictures one by one or at a fixed rate.
int64_t EarlinessUS(const TPictureReader& source) {
  // An unknown average rate falls back to 1000 µs.
  constexpr int64_t kRoundingUS = 1000;
  const AVRational rate = source.Stream()->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return kRoundingUS;
  // One picture's length in microseconds: 1·1000000/25 = 40000 at 25 fps, and 1001·1000000/30000 ≈
  // 33367 at 30000/1001.
  return ff::av_rescale(rate.den, 1000000, rate.num);
}

// The next source picture inside the span; false past it or at the end.
bool NextSourcePicture(TPictureReader& source, const TSourceSpan& span, AVFrame* frame) {
  // With no start, early is 0 and every picture from time 0 is kept. With a start of 1000000 at 25
  // fps, a picture at 980000 passes (1020000 > 1000000), while one at 960000 is dropped (exactly
  // 1000000).
  const int64_t early = span.StartUS > 0 ? EarlinessUS(source) : 0;
  while (source.Next(frame)) {
    const int64_t time = source.TimeUS(frame);
    // The first picture at or past the span's end stops the reading and is released; pictures
    // before the start are dropped one by one.
    if (span.LengthUS > 0 && time >= span.StartUS + span.LengthUS) {
      ff::av_frame_unref(frame);
      return false;
    }
    if (early == 0 ? time >= span.StartUS : time + early > span.StartUS) return true;
    ff::av_frame_unref(frame);
  }
  return false;
}

}  // namespace

std::optional<TSSIM> MeasureSSIM(const std::string& AEncoded, const std::string& ASource, const TSourceSpan& ASpan,
                                 const TSSIMGeometry& AGeometry, std::string& AError,
                                 const std::function<bool()>& AStop) {
  TPictureReader encoded, source;
  if (!encoded.Open(AEncoded, AError) || !source.Open(ASource, AError)) return std::nullopt;
  // Only the source is sought; the encoded file is read from its beginning.
  source.SeekTo(ASpan.StartUS);
  FramePtr encodedFrame(ff::av_frame_alloc()), sourceFrame(ff::av_frame_alloc()), scored(ff::av_frame_alloc());
  if (!encodedFrame || !sourceFrame || !scored) {
    AError = "out of memory";
    return std::nullopt;
  }
  // The first picture of each side is needed before the graph can be built, because the buffer
  // arguments come from it.
  bool encodedLeft = encoded.Next(encodedFrame.get());
  bool sourceLeft = NextSourcePicture(source, ASpan, sourceFrame.get());
  if (!encodedLeft || !sourceLeft) {
    AError = encodedLeft ? "the source holds no picture to compare with" : "the output holds no picture to compare";
    return std::nullopt;
  }
  TCompareGraph compare;
  if (!BuildGraph(compare, encodedFrame.get(), encoded.Stream(), sourceFrame.get(), source.Stream(), AGeometry)) {
    AError = "the picture comparison cannot be built";
    return std::nullopt;
  }
  // Both sides go in by time, so that neither piles up in the filter's queues.
  const int64_t encodedOrigin = encoded.TimeUS(encodedFrame.get()), sourceOrigin = source.TimeUS(sourceFrame.get());
  TTally tally;
  // count starts at 1, so AStop is first asked on the 16th push and then on every 16th after it.
  for (int count = 1; encodedLeft || sourceLeft; ++count) {
    if (AStop && count % kPicturesBetweenStopChecks == 0 && AStop()) {
      AError = "stopped";
      return std::nullopt;
    }
    // The side whose current picture is earlier, counted from its own first picture, goes next,
    // and ties go to the encoded side. Once one side has ended, the other is pushed to its end.
    // With the encoded picture at 40000 and the source at 33367, the source goes first.
    const bool takeEncoded =
        encodedLeft && (!sourceLeft || encoded.TimeUS(encodedFrame.get()) - encodedOrigin <=
                                           source.TimeUS(sourceFrame.get()) - sourceOrigin);
    bool pushed;
    if (takeEncoded) {
      pushed = ff::av_buffersrc_add_frame_flags(compare.encoded, encodedFrame.get(), 0) >= 0;
      ff::av_frame_unref(encodedFrame.get());
      encodedLeft = encoded.Next(encodedFrame.get());
      // A side that runs out has its buffer closed at once with a null frame; pushed keeps both
      // results, so either failure stops the measure.
      if (!encodedLeft) pushed = ff::av_buffersrc_add_frame_flags(compare.encoded, nullptr, 0) >= 0 && pushed;
    } else {
      pushed = ff::av_buffersrc_add_frame_flags(compare.source, sourceFrame.get(), 0) >= 0;
      ff::av_frame_unref(sourceFrame.get());
      sourceLeft = NextSourcePicture(source, ASpan, sourceFrame.get());
      if (!sourceLeft) pushed = ff::av_buffersrc_add_frame_flags(compare.source, nullptr, 0) >= 0 && pushed;
    }
    // A picture of another size or format than the first cannot be compared.
    if (!pushed) {
      AError = "the pictures change size or format and cannot be compared";
      return std::nullopt;
    }
    // Scores are read after every push, so scored pairs never collect at the sink.
    ReadScores(compare, scored.get(), tally);
  }
  // A last read after both inputs are closed takes any pair the filter gives up only at the end.
  ReadScores(compare, scored.get(), tally);
  if (tally.pictures == 0) {
    AError = "no picture could be compared";
    return std::nullopt;
  }
  // A sum of 47.5 over 50 pictures gives All = 0.95.
  return TSSIM{tally.sum / tally.pictures, tally.pictures};
}

}  // namespace strella::media
