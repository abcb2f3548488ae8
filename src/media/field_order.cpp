#include "media/field_order.h"

#include <cstdlib>

#include "media/ff.h"
#include "media/ff_compat.h"
#include "media/file_reader.h"
#include "media/filter_chain.h"
#include "media/text_helpers.h"

namespace strella::media {
namespace {

// Enough pictures for idet's counts to settle; few enough to cost some 25 ms on 720p.
constexpr int kPicturesJudged = 16;
constexpr int kPacketsRead = 400;

// idet's default threshold takes fine moving detail of progressive pictures
// for combing; at 1.5 such pictures pass and woven fields are still found.
constexpr const char* kDetector = "idet=intl_thres=1.5";

struct TCounts {
  long top = 0, bottom = 0, progressive = 0;
  void Read(const AVFrame* frame) {
    const auto value = [&](const char* key, long& into) {
      if (const AVDictionaryEntry* entry = ff::av_dict_get(frame->metadata, key, nullptr, 0))
        into = std::strtol(entry->value, nullptr, 10);
    };
    value("lavfi.idet.multiple.tff", top);
    value("lavfi.idet.multiple.bff", bottom);
    value("lavfi.idet.multiple.progressive", progressive);
  }
};

struct TDetector {
  FilterGraphPtr graph{ff::avfilter_graph_alloc()};
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
};

bool BuildDetector(TDetector& d, const AVFrame* picture) {
  if (!d.graph) return false;
  const AVRational aspect = picture->sample_aspect_ratio.num > 0 ? picture->sample_aspect_ratio : AVRational{1, 1};
  const std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=%d/%d", picture->width,
                                  picture->height, picture->format, aspect.num, aspect.den);
  return ff::avfilter_graph_create_filter(&d.source, ff::avfilter_get_by_name("buffer"), "src", args.c_str(), nullptr,
                                          d.graph.get()) >= 0 &&
         ff::avfilter_graph_create_filter(&d.sink, ff::avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                          d.graph.get()) >= 0 &&
         LinkFilterChain(d.graph.get(), d.source, d.sink, kDetector) &&
         ff::avfilter_graph_config(d.graph.get(), nullptr) >= 0;
}

void ReadCounts(TDetector& d, AVFrame* out, TCounts& counts) {
  while (ff::av_buffersink_get_frame(d.sink, out) >= 0) {
    counts.Read(out);
    ff::av_frame_unref(out);
  }
}

// Two thirds of the judged pictures combed: a progressive source with a few
// still moments of fine detail stays progressive.
TWovenFields Verdict(const TCounts& c) {
  const long woven = c.top + c.bottom;
  if (woven < kPicturesJudged / 2 || woven < 2 * c.progressive) return TWovenFields::None;
  return c.top >= c.bottom ? TWovenFields::TopFirst : TWovenFields::BottomFirst;
}

// The header is enough for most containers and spares the probing decode;
// a stream found only by probing (some transport streams) needs the full open.
InputPtr OpenForStream(const std::string& name, int index) {
  std::string error;
  InputPtr input = OpenFileHeader(name, error);
  if (input && index >= 0 && index < static_cast<int>(input->nb_streams) &&
      input->streams[index]->codecpar->codec_id != AV_CODEC_ID_NONE)
    return input;
  return OpenInputFile(name, error);
}

}  // namespace

TWovenFields JudgeWovenFields(const std::string& AFileName, int AStreamIndex) {
  if (!ff::avfilter_get_by_name("idet")) return TWovenFields::None;
  const InputPtr input = OpenForStream(AFileName, AStreamIndex);
  if (!input || AStreamIndex < 0 || AStreamIndex >= static_cast<int>(input->nb_streams)) return TWovenFields::None;
  std::string error;
  const DecoderPtr decoder = OpenStreamDecoder(input->streams[AStreamIndex], error);
  PacketPtr packet(ff::av_packet_alloc());
  FramePtr picture(ff::av_frame_alloc()), judged(ff::av_frame_alloc());
  if (!decoder || !packet || !picture || !judged) return TWovenFields::None;
  TDetector detector;
  TCounts counts;
  int pictures = 0;
  for (int read = 0; read < kPacketsRead && pictures < kPicturesJudged; ++read) {
    const bool more = FeedNextPacket(input.get(), decoder.get(), packet.get(), AStreamIndex);
    while (pictures < kPicturesJudged && ff::avcodec_receive_frame(decoder.get(), picture.get()) >= 0) {
      // Marked pictures are the decoder's own word: the conversion deinterlaces those.
      if (ff::FrameIsInterlaced(picture.get())) return TWovenFields::None;
      if (!detector.source && !BuildDetector(detector, picture.get())) return TWovenFields::None;
      picture->pts = pictures++;
      // A picture of another size than the first ends the judging.
      if (ff::av_buffersrc_add_frame_flags(detector.source, picture.get(), 0) < 0) {
        pictures = kPicturesJudged;
        break;
      }
      ReadCounts(detector, judged.get(), counts);
    }
    if (!more) break;
  }
  if (detector.source && ff::av_buffersrc_add_frame_flags(detector.source, nullptr, 0) >= 0)
    ReadCounts(detector, judged.get(), counts);
  return Verdict(counts);
}

}  // namespace strella::media
