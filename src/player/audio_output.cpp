// Audio: SDL's audio thread pulls bytes through the callback, which decodes
// the audio queue's packets into blocks of signed 16-bit samples at the
// stream's rate in one or two channels, mixes them at the player's volume and
// keeps the samples for the waveform. An empty queue gives silence at once.
#include <algorithm>
#include <cstring>

#include "media/ff.h"
#include "media/logger.h"
#include "media/text_helpers.h"
#include "player/playback.h"

namespace strella::player {
namespace {

// Copies the block's 16-bit samples into the SampleArray ring, starting at SampleArrayIndex and
// wrapping at the end; an odd trailing byte is dropped by size / 2. With index 131000 and 200
// samples, 72 samples fill the tail, the index wraps to 0, and the other 128 go to the front,
// leaving the index at 128.
void CopyToSampleArray(TPlayback& playback, const uint8_t* block, int size) {
  const int16_t* samples = reinterpret_cast<const int16_t*>(block);
  int count = size / 2;
  int index = playback.SampleArrayIndex;
  while (count > 0) {
    const int n = std::min(count, kSampleArraySize - index);
    std::memcpy(playback.SampleArray.data() + index, samples, static_cast<size_t>(n) * 2);
    samples += n;
    count -= n;
    index = (index + n) % kSampleArraySize;
  }
  playback.SampleArrayIndex = index;
}

// The converter is reused only while the frame's format, rate, channel count and native layout
// mask all equal the recorded ones; non-native layouts compare as mask 0, so they match on channel
// count alone.
bool ResamplerMatches(const TPlayback& playback, const AVFrame* frame) {
  const AVChannelLayout& layout = frame->ch_layout;
  const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
  return playback.Resampler && playback.ResamplerFormat == frame->format &&
         playback.ResamplerRate == frame->sample_rate && playback.ResamplerChannels == layout.nb_channels &&
         playback.ResamplerLayout == mask;
}

// A converter from the frame's sample format, layout and rate to the device's
// signed 16-bit samples; the error text when the library refuses.
std::string SetUpResampler(TPlayback& playback, const AVFrame* frame) {
  // Freeing first means a failed setup leaves Resampler null, so ResamplerMatches fails and setup
  // is tried again on the next frame.
  ff::swr_free(&playback.Resampler);
  AVChannelLayout in{}, out{};
  // An unspecified layout is given the default layout for its channel count, so the converter has
  // a definite input layout.
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    ff::av_channel_layout_default(&in, frame->ch_layout.nb_channels);
  else
    ff::av_channel_layout_copy(&in, &frame->ch_layout);
  ff::av_channel_layout_default(&out, playback.AudioChannels);
  const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
  int result = ff::swr_alloc_set_opts2(&playback.Resampler, &out, AV_SAMPLE_FMT_S16, playback.AudioRate, &in, format,
                                       frame->sample_rate, 0, nullptr);
  // Init runs only if allocation succeeded, so result holds the first failure.
  if (result >= 0) result = ff::swr_init(playback.Resampler);
  ff::av_channel_layout_uninit(&in);
  ff::av_channel_layout_uninit(&out);
  // On failure the recorded input fields keep their old values and only the converter is freed.
  if (result < 0) {
    ff::swr_free(&playback.Resampler);
    const char* from = ff::av_get_sample_fmt_name(format);
    return media::Format("Cannot convert %s sample format to %s sample format", from ? from : "unknown",
                         ff::av_get_sample_fmt_name(AV_SAMPLE_FMT_S16));
  }
  // These are the same fields that ResamplerMatches compares, with the same rule for non-native
  // layouts.
  const AVChannelLayout& layout = frame->ch_layout;
  playback.ResamplerFormat = frame->format;
  playback.ResamplerRate = frame->sample_rate;
  playback.ResamplerChannels = layout.nb_channels;
  playback.ResamplerLayout = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
  return {};
}

}  // namespace

// Fills all len bytes. The stream is zeroed first, so an early return, an abort or mute all leave
// silence. The loop decodes a new block whenever the current one is used up.
void TPipeline::AudioCallback(void* userdata, Uint8* stream, int len) {
  TPlayback& playback = *static_cast<TPlayback*>(userdata);
  playback.LastCallbackTime = ff::av_gettime_relative();
  std::memset(stream, 0, static_cast<size_t>(len));  // SDL2 hands the buffer over uninitialised
  // Until AudioReady is set, none of the playback's audio state is touched, and the zeroed buffer
  // plays as silence.
  if (!playback.AudioReady.load(std::memory_order_acquire)) return;
  // Mute and volume are read once, so the whole buffer uses one setting.
  const bool mute = playback.Owner.mute_;
  const int volume = playback.Owner.audio_volume_;
  while (len > 0) {
    // AudioBlockSize starts at 0, so the first callback decodes at once.
    if (playback.AudioBlockIndex >= playback.AudioBlockSize) {
      int size = DecodeAudioBlock(playback);
      // On abort the rest of the stream stays zeroed.
      if (playback.AudioQueue.Aborted()) break;
      // With no frame available (paused, queue empty), kSilenceBlock bytes of silence are consumed
      // like a real block. Silence is not copied to the waveform.
      if (size < 0) {
        playback.AudioBlock = playback.SilenceBuffer.data();
        size = kSilenceBlock;
      } else if (playback.ShowWaveform) {
        CopyToSampleArray(playback, playback.AudioBlock, size);
      }
      playback.AudioBlockIndex = 0;
      playback.AudioBlockSize = size;
    }
    const int index = playback.AudioBlockIndex;
    // With len 4096 and a 3000-byte block at index 1000, 2000 bytes are taken here; the next pass
    // decodes a new block for the remaining 2096.
    const int n = std::min(len, playback.AudioBlockSize - index);
    // A muted block is still consumed, so decoding and the audio clock keep moving.
    if (!mute) {
      // Below full volume the block is mixed onto the zeroed stream, which scales it by volume.
      if (volume >= kMaxAudioVolume)
        std::memcpy(stream, playback.AudioBlock + index, static_cast<size_t>(n));
      else
        sdl::SDL_MixAudioFormat(stream, playback.AudioBlock + index, AUDIO_S16SYS, static_cast<Uint32>(n), volume);
    }
    len -= n;
    stream += n;
    playback.AudioBlockIndex = index + n;
  }
}

// Loops sending the pending packet, receiving a frame and converting it. Returns the byte count
// left in AudioBlock, or -1 once no packet can be taken.
int TPipeline::DecodeAudioBlock(TPlayback& playback) {
  AVCodecContext* decoder = playback.AudioDecoder;
  AVFrame* frame = playback.AudioFrame;
  for (;;) {
    bool refused = false;
    if (playback.AudioPacket) {
      const int sent = ff::avcodec_send_packet(decoder, playback.AudioPacket);
      // EAGAIN means the decoder must give out frames first, so the packet is kept for the next
      // pass; other errors are logged and the packet released.
      refused = sent == AVERROR(EAGAIN);
      if (sent < 0 && !refused) media::Log(&playback.Owner, media::llInfo, "avcodec_decode_audio2() failed");
      if (!refused) ReleasePacket(playback.AudioPacket);
    }
    const int received = ff::avcodec_receive_frame(decoder, frame);
    if (received >= 0) {
      // The clock is set to the frame's start in seconds.
      if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        playback.AudioClock = frame->best_effort_timestamp * av_q2d(playback.AudioStream->time_base);
      // Sound from before a seek's target goes unheard, as its pictures go unseen.
      if (frame->best_effort_timestamp != AV_NOPTS_VALUE && frame->sample_rate > 0 &&
          EndsBefore(playback.AudioClock + static_cast<double>(frame->nb_samples) / frame->sample_rate,
                     playback.SkipUntil)) {
        // With the clock at 9.98 and 1024 samples at 48000 Hz, the frame ends near 10.0013. With
        // SkipUntil 10.0 it is kept; one ending at or before 10.000001 is dropped here.
        ff::av_frame_unref(frame);
        continue;
      }
      const int size = ConvertAudioFrame(playback, frame);
      ff::av_frame_unref(frame);
      // Zero output or a failed conversion moves on to the next frame.
      if (size <= 0) continue;
      // This moves the clock to the block's end. 4096 bytes of stereo at 44100 Hz add 4096 /
      // 176400, about 0.0232 s.
      const double bytesPerSecond = 2.0 * playback.AudioChannels * playback.AudioRate;
      playback.AudioClock = playback.AudioClock + size / bytesPerSecond;
      return size;
    }
    // EAGAIN and end of stream are the normal ways to run out of frames.
    if (received != AVERROR(EAGAIN) && received != AVERROR_EOF)
      media::Log(&playback.Owner, media::llInfo, "avcodec_decode_audio2() failed");
    // Without this, a packet the decoder keeps refusing would be re-sent forever.
    if (refused) ReleasePacket(playback.AudioPacket);  // neither side moves: drop the packet
    if (!TakeAudioPacket(playback)) return -1;
  }
}

bool TPipeline::TakeAudioPacket(TPlayback& playback) {
  // The get does not block (false), so the audio thread never waits on the queue.
  if (playback.Paused || playback.AudioQueue.Aborted()) return false;
  AVPacket* packet = nullptr;
  if (playback.AudioQueue.Get(packet, false) <= 0) return false;
  // A flush marker resets the decoder and returns true with no packet, so the caller's next pass
  // only drains the decoder and then takes another packet.
  if (IsFlushMarker(packet)) {
    ff::avcodec_flush_buffers(playback.AudioDecoder);
    return true;
  }
  playback.AudioPacket = packet;
  return true;
}

int TPipeline::ConvertAudioFrame(TPlayback& playback, AVFrame* frame) {
  if (!ResamplerMatches(playback, frame)) {
    const std::string error = SetUpResampler(playback, frame);
    if (!error.empty()) {
      // false: the message is logged but not kept as the player's last error.
      playback.Owner.ReportError(error, false);
      return -1;
    }
  }
  // This is an upper bound on output samples for this frame plus what the converter holds back.
  // The buffer only ever grows.
  const int capacity = ff::swr_get_out_samples(playback.Resampler, frame->nb_samples);
  // A negative capacity is treated as 0.
  const size_t bytes = static_cast<size_t>(std::max(capacity, 0)) * 2 * playback.AudioChannels;
  if (playback.AudioBuffer.size() < bytes) playback.AudioBuffer.resize(bytes);
  uint8_t* out = playback.AudioBuffer.data();
  const int converted = ff::swr_convert(playback.Resampler, &out, capacity,
                                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (converted < 0) {
    playback.Owner.ReportError("av_audio_convert() failed", false);
    return -1;
  }
  playback.AudioBlock = playback.AudioBuffer.data();
  // Samples per channel × 2 bytes × channels.
  return converted * 2 * playback.AudioChannels;
}

}  // namespace strella::player
