/*
 * Opens media files under their literal names, builds a decoder for one stream, and steps that
 * decoder through a file packet by packet; the deleters release what those calls allocate.
 * OpenInputFile is OpenFileHeader followed by the stream probe, and FeedNextPacket expects a
 * decoder opened by OpenStreamDecoder for the same stream index. Probing the streams, opening a
 * decoder and freeing one all run under CodecLock, so these steps on different threads never
 * overlap with each other or with other holders of that lock.
 */
#include "media/file_reader.h"

#include <mutex>

#include "media/ff.h"
#include "media/loader.h"
#include "media/text_helpers.h"

namespace strella::media {

void InputClose::operator()(AVFormatContext* context) const { ff::avformat_close_input(&context); }

void DecoderFree::operator()(AVCodecContext* context) const {
  std::lock_guard guard(CodecLock());
  ff::avcodec_free_context(&context);
}

void PacketFree::operator()(AVPacket* packet) const { ff::av_packet_free(&packet); }

InputPtr OpenFileHeader(const std::string& AFileName, std::string& AError) {
  AVFormatContext* context = nullptr;
  AVDictionary* options = nullptr;
  AddLiteralNameOptions(AFileName, &options);
  const int result = ff::avformat_open_input(&context, FileNameToURL(AFileName).c_str(), nullptr, &options);
  // The dictionary is freed whether the open succeeded or not; after the call it holds only the
  // entries the library did not use.
  ff::av_dict_free(&options);
  if (result < 0) {
    AError = ff::ErrorText(result);
    return nullptr;
  }
  return InputPtr(context);
}

InputPtr OpenInputFile(const std::string& AFileName, std::string& AError) {
  InputPtr input = OpenFileHeader(AFileName, AError);
  if (!input) {
    AError = AFileName + ": " + AError;
    return nullptr;
  }
  // The lock covers only the probe; it is released before the error text is built.
  int found;
  {
    std::lock_guard guard(CodecLock());
    found = ff::avformat_find_stream_info(input.get(), nullptr);
  }
  if (found < 0) {
    AError = AFileName + ": " + ff::ErrorText(found);
    return nullptr;
  }
  return input;
}

DecoderPtr OpenStreamDecoder(const AVStream* AStream, std::string& AError, int AThreads) {
  const char* kind = ff::av_get_media_type_string(AStream->codecpar->codec_type);
  const std::string what = std::string("the ") + (kind ? kind : "stream");
  const AVCodec* codec = ff::avcodec_find_decoder(AStream->codecpar->codec_id);
  DecoderPtr decoder(codec ? ff::avcodec_alloc_context3(codec) : nullptr);
  if (!decoder) {
    AError = "no decoder for " + what;
    return nullptr;
  }
  // The result of copying the parameters is kept until the time base and threads are set; if the
  // copy fails, avcodec_open2 is skipped and that failure is reported in the same words as a
  // failed open.
  int result = ff::avcodec_parameters_to_context(decoder.get(), AStream->codecpar);
  // Without it the decoder cannot place the samples an encoder's delay skips, and says so.
  decoder->pkt_timebase = AStream->time_base;
  decoder->thread_count = AThreads;
  // Any count but one, including 0 for one per core, asks for both frame and slice threading, and
  // the library uses what the codec supports.
  if (AThreads != 1) decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (result >= 0) {
    std::lock_guard guard(CodecLock());
    result = ff::avcodec_open2(decoder.get(), codec, nullptr);
  }
  if (result < 0) {
    AError = what + " cannot be decoded: " + ff::ErrorText(result);
    return nullptr;
  }
  return decoder;
}

bool FeedNextPacket(AVFormatContext* AInput, AVCodecContext* ADecoder, AVPacket* APacket, int AStreamIndex) {
  for (;;) {
    const bool more = ff::av_read_frame(AInput, APacket) >= 0;
    // Packets of other streams are released and reading goes on, so one call may read many packets
    // but sends at most one to the decoder.
    if (more && APacket->stream_index != AStreamIndex) {
      ff::av_packet_unref(APacket);
      continue;
    }
    // The send's result is not checked; the caller sees decoding only through
    // avcodec_receive_frame. At the end of the file the null packet puts the decoder into
    // draining.
    ff::avcodec_send_packet(ADecoder, more ? APacket : nullptr);
    ff::av_packet_unref(APacket);
    return more;
  }
}

}  // namespace strella::media
