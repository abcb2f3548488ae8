/*
 * Turns the settings lists' selections and the preferences into one JobSettings value, then checks
 * that value before any job is built. JobSettingsFrom takes the current profile's choice lists and
 * reads the selected item of each settings list against them. ValidateJobSettings then refuses
 * codecs and preference values that no job could use. Every failure throws TJobError with a
 * message meant for the user.
 */
#include "app/job_settings.h"

#include "app/profile_encoders.h"
#include "app/settings_model.h"
#include "media/text_helpers.h"

namespace strella::app {

namespace {

// The value of the list's selected item: the list shows the choices' labels in their order.
template <class T>
T Selected(const TDropDown& list, const TChoiceList<T>& choices, const char* what) {
  // The index counts only when the list's item at that index still has the same label as the
  // choice at that position. A list whose items do not match the profile's choices throws instead
  // of returning some other choice's value.
  const int index = list.ItemIndex();
  if (index < 0 || index >= static_cast<int>(choices.Items.size()) ||
      list.Item(index) != choices.Items[static_cast<size_t>(index)].Label)
    throw TJobError(std::string("No ") + what + " is selected");
  return choices.Items[static_cast<size_t>(index)].Value;
}

// Shown keeps the list's text for messages. Encoder is the value that the choices map the selected
// label to.
TCodecChoice SelectedCodec(const TDropDown& list, const TChoiceList<std::string>& choices, const char* what) {
  return {list.Text(), Selected(list, choices, what)};
}

// Any text other than exactly "4:3" or "16:9", including an empty list, gives Auto.
TAspect AspectOf(const TDropDown& list) {
  const std::string aspect = list.Text();
  if (aspect == "4:3") return TAspect::Ratio4x3;
  if (aspect == "16:9") return TAspect::Ratio16x9;
  return TAspect::Auto;
}

}  // namespace

// Both bounds are inclusive: 0.5 and 0.999 return empty, while 1.0 returns a message.
std::string TargetSSIMRefusal(double ASSIM) {
  if (ASSIM >= kLowestTargetSSIM && ASSIM <= kHighestTargetSSIM) return {};
  return media::Format("The target SSIM %g is not %g to %g", ASSIM, kLowestTargetSSIM, kHighestTargetSSIM);
}

std::string LoudnessRefusal(int ALufs) {
  if (ALufs >= kQuietestLoudness && ALufs <= kLoudestLoudness) return {};
  return "The loudness " + std::to_string(ALufs) + " LUFS is not " + std::to_string(kQuietestLoudness) + " to " +
         std::to_string(kLoudestLoudness) + " LUFS";
}

// The lists are read in a fixed order, and each Selected throws, so the first unselected list
// names the error. For an audio-only profile the video fields keep their defaults.
JobSettings JobSettingsFrom(const TSettingsModel& AModel, const TPreferences& APrefs) {
  const Quality* profile = AModel.CurrentProfile();
  if (!profile) throw TJobError("No output format is selected");
  const TProfileChoices& choices = ChoicesOf(*profile);
  const TSettingsControls& c = AModel.Controls();
  JobSettings settings;
  settings.Profile = profile;
  if (!profile->Has(kAudioOnly)) {
    settings.VideoCodec = SelectedCodec(*c.ComboVideoCodec, choices.VideoCodecs, "video codec");
    settings.VideoRate = Selected(*c.ComboVideoBitrate, choices.VideoRates, "video bitrate");
    settings.FrameSize = Selected(*c.ComboVideoSize, choices.FrameSizes, "frame size");
    settings.FrameRate = Selected(*c.ComboVideoFrameRate, choices.FrameRates, "frame rate");
    // Item 0 of the letterbox list turns letterboxing off. Every other index turns it on.
    settings.Letterbox = c.ComboBoxLetterbox->ItemIndex() != 0;
    settings.Aspect = AspectOf(*c.ComboBoxAspectRatio);
  }
  settings.AudioCodec = SelectedCodec(*c.ComboAudioCodec, choices.AudioCodecs, "audio codec");
  // A lossless profile offers no bitrate at all.
  if (!choices.AudioBitrates.Items.empty())
    settings.AudioBitrate = Selected(*c.ComboAudioBitrate, choices.AudioBitrates, "audio bitrate");
  settings.SampleRate = Selected(*c.ComboSamplingRate, choices.SampleRates, "sample rate");
  settings.Channels = Selected(*c.ComboAudioChannels, choices.Channels, "channel choice");
  // These values come from the preferences unchecked. ValidateJobSettings checks them later.
  settings.Volume = APrefs.SpinVolume;
  settings.Loudness = APrefs.Loudness;
  settings.TargetSSIM = APrefs.TargetSSIM;
  return settings;
}

void ValidateJobSettings(const JobSettings& ASettings) {
  if (!ASettings.Profile) throw TJobError("No output format is selected");
  const auto check = [](const char* what, const TCodecChoice& codec) {
    if (std::string message = MissingCodecMessage(what, codec.Shown, codec.Encoder); !message.empty())
      throw TJobError(message);
  };
  if (!ASettings.AudioOnly()) check("video codec", ASettings.VideoCodec);
  check("audio codec", ASettings.AudioCodec);
  // 0, 100 and 200 pass; 110 fails the step test and 220 fails the range test.
  if (ASettings.Volume < 0 || ASettings.Volume > 200 || ASettings.Volume % 20 != 0)
    throw TJobError("The volume " + std::to_string(ASettings.Volume) + " is not on the scale 0 to 200 in steps of 20");
  if (ASettings.TargetSSIM) {
    if (std::string refusal = TargetSSIMRefusal(*ASettings.TargetSSIM); !refusal.empty()) throw TJobError(refusal);
    // The job builder searches only a constant-quality (crf) rate, so a target SSIM without one is
    // refused here.
    if (ASettings.AudioOnly() || !ASettings.VideoRate.IsQuality())
      throw TJobError("A target quality needs a video profile with a constant quality (CRF); \"" +
                      std::string(ASettings.Profile ? ASettings.Profile->DisplayName : "") + "\" has none");
  }
  if (ASettings.Loudness)
    if (std::string refusal = LoudnessRefusal(*ASettings.Loudness); !refusal.empty()) throw TJobError(refusal);
}

}  // namespace strella::app
