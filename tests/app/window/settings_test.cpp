// The choices kept between runs: first run, restore after a restart, File,
// Exit, header entries of the format list, skins.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardItemModel>

#include "app/presets.h"
#include "app/profile_encoders.h"
#include "app/window/main_window.h"
#include "window_harness.h"

namespace strella::window::test {
namespace {

// These are the keys a first run must write, and the keys the fallback test fills with 1 before
// overriding some of them.
const char* const kValueNames[] = {"Skin",         "Output Folder", "ComboOutputFormat", "Overwrite", "LetterBox",
                                   "VideoQuality", "AudioQuality",  "FormTop",           "FormLeft",  "Tabsheet"};

// setCurrentIndex doesn't emit activated, so it is emitted by hand to run whatever the form does
// on a user's pick. A failed ASSERT here only returns from Choose, not from the test.
void Choose(QComboBox* combo, const QString& text) {
  const int index = combo->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

using SettingsTest = WindowTest;

TEST_F(SettingsTest, FirstRunSelectsMp4H264NormalAndWritesEveryValue) {
  {
    QSettings stored("Quorvex", "Strella Video Converter");
    // The harness starts each test with an empty settings store.
    EXPECT_TRUE(stored.allKeys().isEmpty());
  }
  // The desktop's Videos folder is offered for the outputs.
  const QString home = QString::fromStdString(config_home_) + "/home";
  // A user-dirs.dirs file with the Videos folder at $HOME/Filme, with HOME pointed at the test's
  // home so that $HOME expands there.
  QDir().mkpath(home + "/Filme");
  QFile dirs(QString::fromStdString(config_home_) + "/user-dirs.dirs");
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  dirs.write("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
  dirs.close();
  const QByteArray old_home = qgetenv("HOME");
  qputenv("HOME", home.toUtf8());
  TForm1 form;
  form.LoadSettings();
  form.show();
  EXPECT_EQ(form.ComboOutputFormat->currentText(), "MP4 - H.264 + AAC (*.mp4)");
  EXPECT_EQ(form.ComboVideoQuality->currentText(), "Normal");
  EXPECT_EQ(form.ComboAudioQuality->currentText(), "Normal");
  EXPECT_EQ(form.ComboVideoCodec->currentText(), "h264");
  EXPECT_EQ(form.ComboAudioCodec->currentText(), "aac");
  EXPECT_EQ(form.pos(), QPoint(150, 5));
  // HOME is restored once the window has read its defaults, before the remaining checks.
  qputenv("HOME", old_home);
  EXPECT_EQ(form.EditOutputFolder->text(), home + "/Filme");
  EXPECT_EQ(form.PageControl1->currentIndex(), 0);
  // Outputs are verified unless the user turns it off.
  EXPECT_TRUE(form.CheckBoxVerifyOutputs->isChecked());
  EXPECT_TRUE(form.Preferences().VerifyOutputs);
  QSettings stored("Quorvex", "Strella Video Converter");
  // The settings file lies under the harness's config home, not the real one.
  EXPECT_TRUE(stored.fileName().startsWith(QString::fromStdString(config_home_)));
  for (const char* name : kValueNames) EXPECT_TRUE(stored.contains(name)) << name;
  // The output format is stored as a list index, so it is read back through itemText.
  EXPECT_EQ(form.ComboOutputFormat->itemText(stored.value("ComboOutputFormat").toInt()), "MP4 - H.264 + AAC (*.mp4)");
  EXPECT_EQ(stored.value("Skin").toString(), "No Skin");
  EXPECT_EQ(stored.value("FormLeft").toInt(), 150);
  EXPECT_EQ(stored.value("FormTop").toInt(), 5);
  // The verify flag is stored as the integer 1, not as a boolean string.
  EXPECT_EQ(stored.value("VerifyOutputs").toInt(), 1);
}

// The first form is closed and destroyed inside the inner scope; the second form only sees what
// the first one stored.
TEST_F(SettingsTest, ClosingKeepsTheChoicesForTheNextStart) {
  {
    TForm1 form;
    form.LoadSettings();
    form.show();
    Choose(form.ComboOutputFormat, "WMV - Windows Media Video (*.wmv)");
    Choose(form.ComboVideoQuality, "Higher");
    form.PageControl1->setCurrentIndex(1);
    form.EditOutputFolder->setText("/tmp/converted");
    form.CheckBoxOverwriteFile->setChecked(true);
    form.findChild<QAction*>("SportingSkin1")->trigger();
    form.move(210, 60);
    form.close();
  }
  TForm1 form;
  form.LoadSettings();
  form.show();
  EXPECT_EQ(form.ComboOutputFormat->currentText(), "WMV - Windows Media Video (*.wmv)");
  EXPECT_EQ(form.ComboVideoQuality->currentText(), "Higher");
  EXPECT_EQ(form.ComboVideoBitrate->currentIndex(), 1);  // the bitrate follows the preset
  EXPECT_EQ(form.PageControl1->currentIndex(), 1);
  EXPECT_EQ(form.EditOutputFolder->text(), "/tmp/converted");
  EXPECT_TRUE(form.CheckBoxOverwriteFile->isChecked());
  EXPECT_TRUE(form.findChild<QAction*>("SportingSkin1")->isChecked());
  EXPECT_EQ(form.SkinManager().SkinName(), "Sporting (internal)");
  EXPECT_EQ(form.pos(), QPoint(210, 60));
}

// A crash or File > Exit right after a change loses nothing: each change is
// kept shortly after it is made, one pending at Exit at once.
TEST_F(SettingsTest, ChoicesAreKeptAsTheyChangeWithoutAClose) {
  {
    TForm1 form;
    form.LoadSettings();  // the first run writes its defaults
    form.show();
    Choose(form.ComboOutputFormat, "WMV - Windows Media Video (*.wmv)");
    form.EditOutputFolder->setText("/tmp/kept");
    form.SpinSimultaneous->setValue(2);
    // Waits until the timed save has gone through. Leaving the scope without close() then mimics a
    // killed program.
    ASSERT_TRUE(WaitFor([&] { return !form.SettingsSavePending(); }));
    // Never closed: what a killed program leaves.
  }
  {
    TForm1 form;
    form.LoadSettings();
    EXPECT_EQ(form.ComboOutputFormat->currentText(), "WMV - Windows Media Video (*.wmv)");
    EXPECT_EQ(form.EditOutputFolder->text(), "/tmp/kept");
    EXPECT_EQ(form.SpinSimultaneous->value(), 2);
    form.show();
    Choose(form.ComboOutputFormat, "MP3 - Mpeg Layer3 Audio (*.mp3)");
    // Right after a change the save is still pending, so Exit has to write it at once.
    EXPECT_TRUE(form.SettingsSavePending());
    form.findChild<QAction*>("Exit1")->trigger();
    EXPECT_TRUE(form.ExitRequested());
    EXPECT_FALSE(form.isVisible());
  }
  TForm1 form;
  form.LoadSettings();
  EXPECT_EQ(form.ComboOutputFormat->currentText(), "MP3 - Mpeg Layer3 Audio (*.mp3)");
}

TEST_F(SettingsTest, HeaderEntriesOfTheFormatListKeepTheProfile) {
  TForm1 form;
  form.LoadSettings();
  Choose(form.ComboOutputFormat, "MP3 - Mpeg Layer3 Audio (*.mp3)");
  EXPECT_EQ(form.ComboVideoCodec->count(), 0);  // audio only: no video choices
  EXPECT_EQ(form.ComboAudioBitrate->currentText(), "192 Kbps");
  const int mp3 = form.ComboOutputFormat->currentIndex();
  // Picking a non-profile entry must snap back to the current profile, here MP3, and keep its
  // codec.
  for (int entry : {0, 1}) {  // the first header and the separator below it
    form.ComboOutputFormat->setCurrentIndex(entry);
    emit form.ComboOutputFormat->activated(entry);
    EXPECT_EQ(form.ComboOutputFormat->currentIndex(), mp3);
    EXPECT_EQ(form.ComboAudioCodec->currentText(), "mp3");
  }
}

TEST_F(SettingsTest, StoredValuesOutsideTheListsFallBack) {
  {
    QSettings stored("Quorvex", "Strella Video Converter");
    // Every key is set to 1, then three are overridden: an out-of-range format index (-1), a skin
    // name and an output folder.
    for (const char* name : kValueNames) stored.setValue(name, 1);
    stored.setValue("Skin", "DarkGlass (internal)");
    stored.setValue("ComboOutputFormat", -1);
    stored.setValue("Output Folder", "/srv/out");
  }
  TForm1 form;
  form.LoadSettings();
  // The invalid index -1 ends up on the 3GP entry, while the stored 1 for VideoQuality selects
  // "Higher".
  EXPECT_EQ(form.ComboOutputFormat->currentText(), "3GP - Mobile Video Format (*.3gp)");
  EXPECT_EQ(form.EditOutputFolder->text(), "/srv/out");
  EXPECT_TRUE(form.findChild<QAction*>("GlassyDarkSkin1")->isChecked());
  EXPECT_EQ(form.ComboVideoQuality->currentText(), "Higher");
}

// The row starts with "3GP" in its output column; choosing FLV must rewrite that column for rows
// already listed.
TEST_F(SettingsTest, ChangingTheProfileRewritesTheOutputColumn) {
  TForm1 form;
  form.LoadSettings();
  app::TFileRow row;
  row.Caption = "/videos/a.avi";
  row.Columns = {"320x240", "00:00:02", "3GP", "", "", ""};
  form.Files().Append(row);
  Choose(form.ComboOutputFormat, "FLV - Flash Flv Video (*.flv)");
  EXPECT_EQ(form.ListView1->ColumnText(0, app::fcOutput), "FLV");
  Choose(form.ComboVideoSize1, "320x240 (VGA)");
  // The second size combo follows the first by index.
  EXPECT_EQ(form.ComboVideoSize->currentIndex(), form.ComboVideoSize1->currentIndex());
}

TEST_F(SettingsTest, AProfileWithoutItsEncoderIsShownDisabledWithTheReason) {
  // An encoder lookup that refuses only libx265, so exactly the H.265 profiles should come out
  // disabled.
  app::LookUpProfileEncoders([](const std::string& name) { return name != "libx265"; });
  TForm1 form;
  form.LoadSettings();
  const auto* entries = qobject_cast<QStandardItemModel*>(form.ComboOutputFormat->model());
  ASSERT_NE(entries, nullptr);
  for (const char* name : {"MP4 - H.265/HEVC + AAC (*.mp4)", "MKV - H.265/HEVC + Opus (*.mkv)"}) {
    const int entry = form.ComboOutputFormat->findText(name);
    ASSERT_GE(entry, 0) << name;
    EXPECT_FALSE(entries->item(entry)->isEnabled()) << name;
    EXPECT_EQ(form.ComboOutputFormat->itemData(entry, Qt::ToolTipRole).toString(),
              "needs the libx265 encoder, which the installed FFmpeg lacks");
  }
  const int h264 = form.ComboOutputFormat->findText("MP4 - H.264 + AAC (*.mp4)");
  EXPECT_TRUE(entries->item(h264)->isEnabled());
  // Switches to a lookup that accepts every encoder; MarkUnavailableProfiles then re-evaluates the
  // list and re-enables the H.265 entries.
  app::LookUpProfileEncoders([](const std::string&) { return true; });
  form.MarkUnavailableProfiles();
  EXPECT_TRUE(entries->item(form.ComboOutputFormat->findText("MKV - H.265/HEVC + Opus (*.mkv)"))->isEnabled());
}

TEST_F(SettingsTest, PresetsAreSavedListedUnderMyPresetsAndLoaded) {
  TForm1 form;
  form.LoadSettings();
  form.show();
  Choose(form.ComboOutputFormat, "MP4 - H.264 + AAC (*.mp4)");
  Choose(form.ComboVideoQuality, "Higher");
  const QString folder = QString::fromStdString(config_home_) + "/Quorvex/Strella Video Converter/presets";
  // The harness answers the save dialog with this path; the saved file gets a ".json" extension.
  save_answer_ = folder + "/higher";
  form.findChild<QAction*>("SavePreset1")->trigger();
  ASSERT_TRUE(QFile::exists(folder + "/higher.json"));
  // The header has 12 leading spaces. The preset sits two entries below it, with one entry between
  // them.
  const int header = form.ComboOutputFormat->findText(QString(12, ' ') + "----- My Presets -----");
  ASSERT_GE(header, 0);
  EXPECT_EQ(form.ComboOutputFormat->findText("higher"), header + 2);

  // Picking the preset in the format list selects its profile and choices.
  Choose(form.ComboOutputFormat, "WAV - Waveform Audio (*.wav)");
  Choose(form.ComboOutputFormat, "higher");
  EXPECT_EQ(form.ComboOutputFormat->currentText(), "MP4 - H.264 + AAC (*.mp4)");
  EXPECT_EQ(form.ComboVideoQuality->currentText(), "Higher");
  EXPECT_EQ(form.ComboVideoBitrate->currentText(), "CRF 20");
  // The choices now shown must match what the preset file holds, in both profile and video rate.
  const app::JobSettings shown = app::JobSettingsFrom(form.Settings(), form.Preferences());
  const app::JobSettings stored = app::ReadPresetFile((folder + "/higher.json").toStdString());
  EXPECT_EQ(shown.ProfileKey(), stored.ProfileKey());
  EXPECT_EQ(shown.VideoRate, stored.VideoRate);

  // A broken preset is refused with its reason; the choices stay.
  QFile broken(folder + "/broken.json");
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  // The size "1x1" is one the MP4 H.264 profile doesn't offer, so loading must fail with the file
  // name and line in the message.
  broken.write("{\"profile\": \"mp4-h264\", \"video\": {\"size\": \"1x1\"}}");
  broken.close();
  Choose(form.ComboOutputFormat, "WebM - VP9 + Opus (*.webm)");
  open_file_answer_ = folder + "/broken.json";
  form.findChild<QAction*>("LoadPreset1")->trigger();
  ASSERT_FALSE(messages_.empty());
  EXPECT_TRUE(messages_.back().text.contains("broken.json:1: The profile \"MP4 - H.264 + AAC (*.mp4)\" offers no size"))
      << messages_.back().text.toStdString();
  // The refused load leaves the WebM choice in place.
  EXPECT_EQ(form.ComboOutputFormat->currentText(), "WebM - VP9 + Opus (*.webm)");
}

}  // namespace
}  // namespace strella::window::test

namespace strella::window::test {
namespace {

// The target quality is offered for the profiles with a constant quality and
// reaches the batch's preferences only while one of them is chosen.
TEST_F(SettingsTest, TargetQualityIsOfferedForConstantQualityProfilesOnly) {
  TForm1 form;
  form.LoadSettings();
  form.SelectProfile(*app::MatchProfile("MP4 - H.264 + AAC (*.mp4)"));
  ASSERT_TRUE(form.ComboTargetQuality->isEnabled());
  // The quality is picked by its data value, 0.98, not by its text.
  form.ComboTargetQuality->setCurrentIndex(form.ComboTargetQuality->findData(0.98));
  ASSERT_TRUE(form.Preferences().TargetSSIM.has_value());
  EXPECT_DOUBLE_EQ(*form.Preferences().TargetSSIM, 0.98);
  // MPEG4 Video has no constant quality: the combo is disabled and TargetSSIM is cleared from the
  // preferences.
  form.SelectProfile(*app::MatchProfile("MP4 - MPEG4 Video (*.mp4)"));
  EXPECT_FALSE(form.ComboTargetQuality->isEnabled());
  EXPECT_FALSE(form.Preferences().TargetSSIM.has_value());
  form.SelectProfile(*app::MatchProfile("WebM - VP9 + Opus (*.webm)"));
  EXPECT_TRUE(form.ComboTargetQuality->isEnabled());
  // Returning to a constant-quality profile brings 0.98 back, so the choice outlives the time it
  // was disabled.
  EXPECT_EQ(form.Preferences().TargetSSIM, 0.98);

  // Kept for the next start, offered there as soon as the window opens.
  form.SaveSettings();
  TForm1 next;
  next.LoadSettings();
  EXPECT_TRUE(next.ComboTargetQuality->isEnabled());
  EXPECT_EQ(next.ComboTargetQuality->currentData().toDouble(), 0.98);
  EXPECT_EQ(next.Preferences().TargetSSIM, 0.98);
}

}  // namespace
}  // namespace strella::window::test
