/*
 * Builds a short click sound once, keeps it for the rest of the program, and plays it through
 * SDL's audio output, blocking until it has been heard. PlaySnapSound loads the SDL library when
 * it is not yet loaded and starts only the audio subsystem. It then queues the cached samples on a
 * newly opened mono device and waits for the queue to drain plus one device buffer. Finally it
 * closes the device and quits the subsystem, so each call starts and ends on its own. Every
 * failure is logged as a warning and returns false.
 */
#include "app/window/snap_sound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "media/ff.h"
#include "media/loader.h"
#include "media/logger.h"

namespace strella::window {
namespace {

// Two decaying noise bursts with a low body, like a shutter opening and closing.
std::vector<int16_t> MakeSnap() {
  // Eighteen hundredths of a second of samples, computed in integers: at 44100 Hz, 44100 * 18 /
  // 100 gives 7938 samples.
  const int total = kSnapSampleRate * 18 / 100;
  std::vector<int16_t> samples(total);
  std::minstd_rand noise(20100);  // fixed seed: the same sound every time
  std::uniform_real_distribution<double> white(-1.0, 1.0);
  const double second_click = 0.075;
  for (int i = 0; i < total; ++i) {
    const double t = static_cast<double>(i) / kSnapSampleRate;
    // The first burst falls by e^-90 per second, so 10 ms after the start it is down to about 0.41
    // of full level.
    double level = std::exp(-t * 90.0);
    // The second burst starts 75 ms in at 0.8 of full level and fades a little more slowly; before
    // that time only the first burst sounds.
    if (t >= second_click) level += 0.8 * std::exp(-(t - second_click) * 70.0);
    const double body = std::sin(2 * M_PI * 180.0 * t) * 0.35;
    const double value = (white(noise) * 0.65 + body) * level;
    // Clamping to [-1, 1] before scaling by 26000 keeps every sample inside the int16 range.
    samples[i] = static_cast<int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 26000));
  }
  return samples;
}

}  // namespace

const std::vector<int16_t>& SnapSamples() {
  // The function-local static is built on the first call, once even if several threads call at the
  // same time, and the returned reference stays valid for the life of the program.
  static const std::vector<int16_t> samples = MakeSnap();
  return samples;
}

bool PlaySnapSound() {
  using media::FFLoader;
  if (!FFLoader().IsLoaded(media::ltSDL) && !FFLoader().LoadLib(media::ltSDL)) {
    media::Log(nullptr, media::llWarning, "Snap sound: " + FFLoader().LastErrMsg());
    return false;
  }
  // The hint has to be set before SDL_InitSubSystem, which is where SDL would install its
  // handlers.
  sdl::SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // as the player: the signals stay the program's
  if (sdl::SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    media::Log(nullptr, media::llWarning,
               std::string("Snap sound: no audio output: ") + sdl::SDL_GetError());
    return false;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = kSnapSampleRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = 1024;
  SDL_AudioSpec obtained{};
  // With 0 allowed changes SDL converts internally, so obtained matches the wanted spec and
  // obtained.samples is 1024 for the wait below.
  const SDL_AudioDeviceID device = sdl::SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  bool played = false;
  if (device == 0) {
    media::Log(nullptr, media::llWarning,
               std::string("Snap sound: cannot open the audio device: ") + sdl::SDL_GetError());
  } else {
    const std::vector<int16_t>& samples = SnapSamples();
    const auto bytes = static_cast<Uint32>(samples.size() * sizeof(int16_t));
    played = sdl::SDL_QueueAudio(device, samples.data(), bytes) == 0;
    if (played) {
      sdl::SDL_PauseAudioDevice(device, 0);
      // Wait until the device has taken all of it, then for its own buffer.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      // The 2 s limit ends the wait even if the device never takes the queue; 180 ms of sound
      // normally drains much sooner.
      while (sdl::SDL_GetQueuedAudioSize(device) > 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // An empty queue only means the data has reached the device's buffer. One more buffer's time
      // lets it sound: 1000 * 1024 / 44100 gives 23 ms in integer division.
      std::this_thread::sleep_for(std::chrono::milliseconds(1000 * obtained.samples / kSnapSampleRate));
    }
    sdl::SDL_CloseAudioDevice(device);
  }
  // This pairs with SDL_InitSubSystem on every path that got past it, including a device that
  // failed to open or a failed queue.
  sdl::SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return played;
}

}  // namespace strella::window
