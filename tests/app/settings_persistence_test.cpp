/*
 * Tests how settings are saved to and loaded from an in-memory store. Each Session stands for one
 * program start: it builds fresh control lists and a model, then loads from the shared store. The
 * tests cover first-run defaults, saving and loading again, fallbacks for missing or out-of-range
 * values, write errors, and finding the profile by key or by an older list index. Several tests
 * compare store.written against kAllValues, so the order of writes is checked as well as the
 * values.
 */
#include "app/settings_persistence.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace strella::app {
namespace {

// The written-value checks compare element by element, so this order must match the order in which
// saving writes the values.
const std::vector<std::string> kTenValues = {"Skin",         "Output Folder", "ComboOutputFormat", "Overwrite",
                                             "LetterBox",    "VideoQuality",  "AudioQuality",      "FormTop",
                                             "FormLeft",     "Tabsheet",      "SimultaneousConversions"};
// The ten and the number of conversions, then what a restart needs to show what the screen showed.
const std::vector<std::string> kAllValues = [] {
  std::vector<std::string> all = kTenValues;
  // The detailed names come after the eleven above, because that is where they fall in the
  // recorded write sequence.
  all.insert(all.end(), DetailedSettingNames().begin(), DetailedSettingNames().end());
  return all;
}();

// One start of the program: fresh lists, settings loaded from the store.
struct Session {
  // model takes lists.Controls(), and lists is declared before model, so it is built first;
  // reordering the members would hand the model controls that are not yet constructed. Initialize
  // runs before LoadSettings in every session here.
  explicit Session(TSettingsStore& store) : model(lists.Controls()) {
    model.Initialize();
    LoadSettings(store, model, prefs, window);
  }
  const TSettingsControls& c() const { return lists.Controls(); }
  TListSettingsControls lists;
  TSettingsModel model;
  TPreferences prefs;
  TWindowSettings window;
};

// An empty store counts as a first run: defaults are chosen and every value is written back, with
// each open of the store matched by a close.
TEST(Settings, FirstRunSelectsMP4H264NormalAndWritesEveryValue) {
  TMemorySettingsStore store;
  Session s(store);
  EXPECT_EQ(s.c().ComboOutputFormat->Text(), "MP4 - H.264 + AAC (*.mp4)");
  EXPECT_EQ(s.model.CurrentFormatKey, "MP4");
  EXPECT_EQ(s.c().ComboVideoQuality->Text(), "Normal");
  EXPECT_EQ(s.c().ComboAudioQuality->Text(), "Normal");
  EXPECT_EQ(s.window.FormTop, 5);
  EXPECT_EQ(s.window.FormLeft, 150);
  EXPECT_EQ(s.prefs.OutputFolder, "");
  EXPECT_EQ(store.written, kAllValues);
  const std::vector<std::string>& entries = OutputFormatEntries();
  // The format is stored as its position in OutputFormatEntries, so the expected text is that
  // index; with the entry "MP4 - H.264 + AAC (*.mp4)" at index 10, for example, the stored value
  // is "10".
  const auto h264 = std::find(entries.begin(), entries.end(), "MP4 - H.264 + AAC (*.mp4)") - entries.begin();
  EXPECT_EQ(store.values["ComboOutputFormat"], std::to_string(h264));
  EXPECT_EQ(store.values["Skin"], "No Skin");
  EXPECT_EQ(store.values["LetterBox"], "1");
  EXPECT_EQ(store.opens, store.closes);
}

TEST(Settings, SavedChoicesComeBackOnTheNextStart) {
  TMemorySettingsStore store;
  {
    Session s(store);
    s.c().ComboOutputFormat->SelectText("WMV - Windows Media Video (*.wmv)");
    s.model.OutputFormatChanged();
    s.c().ComboVideoQuality->SetItemIndex(1);
    s.model.QualityChanged(*s.c().ComboVideoQuality);
    s.c().ComboAudioQuality->SetItemIndex(4);
    s.model.QualityChanged(*s.c().ComboAudioQuality);
    s.c().ComboBoxLetterbox->SetItemIndex(0);
    s.prefs = {"/home/user/Videos", true, 100, ProcessorCount(), -16, 0.96};
    s.window = {"Opus (internal)", 40, 60, 2};
    // Cleared so that only the writes made by SaveSettings are compared.
    store.written.clear();
    SaveSettings(store, s.model, s.prefs, s.window);
    EXPECT_EQ(store.written, kAllValues);
  }
  store.written.clear();
  Session next(store);
  // Every value is already present, so the second start writes nothing.
  EXPECT_TRUE(store.written.empty());
  EXPECT_EQ(next.c().ComboOutputFormat->Text(), "WMV - Windows Media Video (*.wmv)");
  // Video index 1 reads back as "Higher", which for WMV shows 2000 Kbps; audio index 4 gives
  // "Lowest", which shows 48 Kbps.
  EXPECT_EQ(next.c().ComboVideoQuality->Text(), "Higher");
  EXPECT_EQ(next.c().ComboVideoBitrate->Text(), "2000 Kbps");
  EXPECT_EQ(next.c().ComboAudioQuality->Text(), "Lowest");
  EXPECT_EQ(next.c().ComboAudioBitrate->Text(), "48 Kbps");
  EXPECT_EQ(next.c().ComboBoxLetterbox->Text(), "None");
  EXPECT_EQ(next.prefs.OutputFolder, "/home/user/Videos");
  EXPECT_TRUE(next.prefs.Overwrite);
  EXPECT_EQ(next.window.Skin, "Opus (internal)");
  EXPECT_EQ(next.window.FormTop, 40);
  EXPECT_EQ(next.window.FormLeft, 60);
  EXPECT_EQ(next.window.Tabsheet, 2);
  EXPECT_EQ(next.prefs.SimultaneousConversions, ProcessorCount());
  EXPECT_EQ(next.prefs.Loudness, -16);
  EXPECT_EQ(next.prefs.TargetSSIM, 0.96);
}

// Stores written before the value existed keep their other choices.
TEST(Settings, SimultaneousConversionsMissingOrOutOfRange) {
  const struct {
    const char* stored;  // nullptr: no such value
    int expected;
  } cases[] = {{nullptr, 1}, {"0", 1}, {"-3", 1}, {"1", 1}, {"100000", ProcessorCount()}};
  for (const auto& c : cases) {
    TMemorySettingsStore store;
    { Session first(store); }
    // A non-default folder checks that the other values are still read when the count is bad.
    store.values["Output Folder"] = "/data/out";
    if (c.stored) store.values["SimultaneousConversions"] = c.stored;
    else store.values.erase("SimultaneousConversions");
    Session s(store);
    EXPECT_EQ(s.prefs.SimultaneousConversions, c.expected) << (c.stored ? c.stored : "missing");
    EXPECT_EQ(s.prefs.OutputFolder, "/data/out");
  }
}

TEST(Settings, FormatIndexThatNamesNoProfileSelectsTheFirstRunProfile) {
  // The test expects each of these stored indices to name no profile, including "0".
  for (const char* stored : {"-1", "0", "18", "500"}) {
    TMemorySettingsStore store;
    { Session first(store); }
    store.values["ComboOutputFormat"] = stored;
    Session s(store);
    EXPECT_EQ(s.c().ComboOutputFormat->Text(), "MP4 - H.264 + AAC (*.mp4)") << stored;
    // The index the model keeps after the fallback also points at the H.264 entry.
    EXPECT_EQ(OutputFormatEntries()[static_cast<size_t>(s.model.SavedFormatIndex)], "MP4 - H.264 + AAC (*.mp4)");
  }
}

TEST(Settings, MissingValueGivesDefaultsButKeepsWhatWasRead) {
  TMemorySettingsStore store;
  { Session first(store); }
  store.values["Output Folder"] = "/data/out";
  store.values["ComboOutputFormat"] = "10";  // MP4
  store.values.erase("LetterBox");
  store.written.clear();
  // With one value missing, every value is written again, but the values that were read win over
  // the defaults, as the folder shows.
  Session s(store);
  EXPECT_EQ(s.prefs.OutputFolder, "/data/out");
  EXPECT_EQ(s.c().ComboOutputFormat->Text(), "MP4 - H.264 + AAC (*.mp4)");
  EXPECT_EQ(store.written, kAllValues);
  EXPECT_EQ(store.values["Output Folder"], "/data/out");
}

TEST(Settings, SaveErrorsAreIgnoredAndTheKeyIsClosed) {
  // Only integer writes fail, so the two string values written before the first integer are the
  // only ones recorded.
  struct FailingStore : TMemorySettingsStore {
    void WriteInteger(const std::string&, int) override { throw TSettingsError("read-only"); }
  } store;
  TListSettingsControls lists;
  TSettingsModel model(lists.Controls());
  model.Initialize();
  // SaveSettings must not let the exception out; the store is still closed exactly once.
  SaveSettings(store, model, TPreferences{}, TWindowSettings{});
  EXPECT_EQ(store.written, (std::vector<std::string>{"Skin", "Output Folder"}));
  EXPECT_EQ(store.opens, 1);
  EXPECT_EQ(store.closes, 1);
}

// A bit rate below the five presets has no quality; the restart shows it all
// the same. Values an older version did not keep are no first run.
TEST(Settings, RestartShowsTheDetailedChoicesAndOlderKeysStillLoad) {
  TMemorySettingsStore store;
  std::string bitrate, size;
  {
    Session s(store);
    s.c().ComboOutputFormat->SelectText("Xbox360 AVI Video (*.avi)");
    s.model.OutputFormatChanged();
    // Bit rate entry 8 for this profile is below every preset, so the quality combo is left at -1.
    s.c().ComboVideoBitrate->SetItemIndex(8);
    s.model.QualityChanged(*s.c().ComboVideoBitrate);
    s.c().ComboVideoSize->SetItemIndex(4);
    s.model.VideoSizeChanged(*s.c().ComboVideoSize);
    s.prefs.SpinVolume = 160;
    s.window.FormWidth = 1000;
    s.window.Maximized = true;
    // The shown texts are kept so that they can be compared after the restart without spelling
    // them out.
    bitrate = s.c().ComboVideoBitrate->Text();
    size = s.c().ComboVideoSize1->Text();
    EXPECT_EQ(s.c().ComboVideoQuality->ItemIndex(), -1);
    SaveSettings(store, s.model, s.prefs, s.window);
  }
  Session next(store);
  EXPECT_EQ(next.c().ComboVideoBitrate->Text(), bitrate);
  EXPECT_EQ(next.c().ComboVideoQuality->ItemIndex(), -1);
  EXPECT_EQ(next.c().ComboVideoSize1->Text(), size);
  EXPECT_EQ(next.prefs.SpinVolume, 160);
  EXPECT_EQ(next.window.FormWidth, 1000);
  EXPECT_TRUE(next.window.Maximized);

  // Removing every detailed value copies a store that never held them; loading it must not count
  // as a first run, so nothing is written.
  for (const std::string& name : DetailedSettingNames()) store.values.erase(name);
  store.written.clear();
  Session older(store);
  EXPECT_TRUE(store.written.empty());
  EXPECT_EQ(older.c().ComboOutputFormat->Text(), "Xbox360 AVI Video (*.avi)");
}

// The profile is kept by its key; a store of the previous release names it
// by its place in the format list, and loads to the same profile.
TEST(Settings, TheProfileIsKeptByItsKeyAndAnOldIndexStillLoads) {
  TMemorySettingsStore store;
  {
    Session s(store);
    s.c().ComboOutputFormat->SelectText("WebM - VP9 + Opus (*.webm)");
    s.model.OutputFormatChanged();
    SaveSettings(store, s.model, s.prefs, s.window);
  }
  EXPECT_EQ(store.values["Profile"], "webm-vp9");
  // A store whose index points elsewhere (a list that changed): the key wins.
  store.values["ComboOutputFormat"] = "2";
  EXPECT_EQ(Session(store).c().ComboOutputFormat->Text(), "WebM - VP9 + Opus (*.webm)");
  // The previous release wrote no key: "Zune WMV" sat at entry 60.
  store.values.erase("Profile");
  // Without a key, index 60 is read as a position in the format list.
  store.values["ComboOutputFormat"] = "60";
  Session old(store);
  EXPECT_EQ(old.c().ComboOutputFormat->Text(), "Zune WMV Windows Media Video (*.wmv)");
  EXPECT_EQ(old.model.CurrentProfile()->Key, "zune-wmv");
}

}  // namespace
}  // namespace strella::app
