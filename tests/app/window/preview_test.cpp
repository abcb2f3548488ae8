// The preview: playing the selected row into the panel, pause, stop, the
// position bar, the volume menu and snapshots.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include "app/window/main_window.h"
#include "app/window/preview_controls.h"
#include "fixtures.h"
#include "media/bitmap.h"
#include "window_harness.h"

namespace strella::window::test {
namespace {

// Fixture for the preview tests. Each test gets a freshly shown window whose PlaySnap hook is
// replaced by a counter that always reports success, so snapshot clicks can be counted through
// snaps_.
class PreviewTest : public WindowTest {
 protected:
  // Order matters: the base fixture is set up first, and the form must exist before its
  // Preview().PlaySnap can be replaced.
  void SetUp() override {
    WindowTest::SetUp();
    fixtures::EnsureLibraries();
    form_ = std::make_unique<TForm1>();
    form_->show();
    form_->Preview().PlaySnap = [this] { ++snaps_; return true; };
  }
  // The window is destroyed before the base fixture's teardown runs, so it goes away while the
  // harness environment still stands.
  void TearDown() override {
    form_.reset();
    WindowTest::TearDown();
  }
  // Appends a row that has only its caption set and makes that last row current, which is how a
  // test picks the file the Play button opens.
  void SelectFile(const std::string& path) {
    app::TFileRow row;
    row.Caption = path;
    form_->Files().Append(row);
    form_->ListView1->setCurrentItem(form_->ListView1->Row(form_->ListView1->RowCount() - 1));
  }
  // Counts presents relative to the count at the call, so earlier pictures don't satisfy it. For
  // example, with 3 already presented and count 2, it waits until at least 5 have been presented
  // and the panel holds a frame.
  bool WaitForPictures(int count) {
    const int start = form_->sPanelPlay->PresentCount();
    return WaitFor([&] { return form_->sPanelPlay->PresentCount() >= start + count && form_->sPanelPlay->HasFrame(); });
  }

  // A ten-second clip (or one of the given length), paused right after it
  // starts: playing on from there reaches a late position within seconds only
  // when a seek took it there.
  void PlayPausedAtTheStart(int seconds = 10) {
    // The fixture name is derived from the length, "preview_10s.mp4" by default; the paused-seek
    // test relies on this to expect "preview_10s.bmp".
    fixtures::FixtureSpec recipe{"preview_" + std::to_string(seconds) + "s.mp4"};
    recipe.duration = seconds;
    recipe.video = fixtures::VideoSpec{};
    recipe.audio = fixtures::AudioSpec{};
    SelectFile(fixtures::Make(recipe));
    form_->SpeedButtonPlay->click();
    // A non-zero bar maximum shows the duration is known, so the clip has really opened before it
    // is paused.
    ASSERT_TRUE(WaitFor([&] { return form_->TrackBar1->maximum() > 0; }));
    form_->SpeedButtonPause->click();
  }
  // Resumes and waits up to 4000 for the player to reach position. Player positions are in
  // microseconds, while the bar counts milliseconds.
  bool PlaysOnFrom(int64_t position) {
    form_->SpeedButtonPlay->click();
    return WaitFor([&] { return form_->Preview().Player().CurrentPosition() >= position; }, 4000);
  }

  std::unique_ptr<TForm1> form_;
  int snaps_ = 0;
};

TEST_F(PreviewTest, PlayPauseResumeAndStop) {
  SelectFile(fixtures::Path("clip.mp4"));
  TPreviewControls& preview = form_->Preview();
  form_->SpeedButtonPause->click();  // nothing plays yet: harmless
  form_->SpeedButtonPlay->click();
  // On failure, the player's last error message is printed beside the assertion.
  ASSERT_TRUE(preview.PreviewPlaying()) << preview.Player().LastErrMsg();
  ASSERT_TRUE(WaitForPictures(2));
  EXPECT_FALSE(form_->sPanelPlay->PlaceholderVisible());
  EXPECT_TRUE(WaitFor([&] { return form_->TrackBar1->maximum() > 0; }));
  EXPECT_NEAR(form_->TrackBar1->maximum(), 2000, 100);  // a two-second clip, in milliseconds

  form_->SpeedButtonPause->click();
  EXPECT_TRUE(preview.PreviewPaused());
  EXPECT_FALSE(form_->TimerPlay->isActive());
  form_->SpeedButtonPlay->click();  // resumes rather than reopening
  EXPECT_FALSE(preview.PreviewPaused());
  EXPECT_TRUE(form_->TimerPlay->isActive());

  form_->SpeedButtonStop->click();
  EXPECT_FALSE(preview.PreviewPlaying());
  EXPECT_TRUE(form_->sPanelPlay->PlaceholderVisible());
  form_->SpeedButtonPause->click();  // after Stop, Pause does nothing
  EXPECT_FALSE(preview.PreviewPaused());
}

// The clip lasts two seconds, yet the wait allows 15000, leaving ample margin before the
// placeholder must return.
TEST_F(PreviewTest, PlayingToTheEndBringsThePlaceholderBack) {
  SelectFile(fixtures::Path("clip.mp4"));
  form_->SpeedButtonPlay->click();
  ASSERT_TRUE(WaitForPictures(1));
  EXPECT_TRUE(WaitFor([&] { return form_->sPanelPlay->PlaceholderVisible(); }, 15000));
}

// Pressing the bar stops TimerPlay so the timer can't overwrite the value being dragged. The value
// set while the button is held stands in for a drag, and only the release seeks.
TEST_F(PreviewTest, ReleasingThePositionBarSeeks) {
  PlayPausedAtTheStart();
  QSlider* bar = form_->TrackBar1;
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 5), bar->mapToGlobal(QPointF(2, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &press);
  EXPECT_FALSE(form_->TimerPlay->isActive());
  bar->setValue(7500);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 5), bar->mapToGlobal(QPointF(2, 5)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &release);
  EXPECT_EQ(bar->value(), 7500);
  // A bar value of 7500 ms is 7,500,000 µs. Waiting for 7,000,000 leaves a margin below the seek
  // target.
  EXPECT_TRUE(PlaysOnFrom(7000000));
}

// Arrow keys only move the bar while the timer is stopped. The seek happens on the key release.
TEST_F(PreviewTest, PositionBarSeeksFromTheKeyboardWhenTheKeyIsLetGo) {
  PlayPausedAtTheStart();
  QSlider* bar = form_->TrackBar1;
  const int start = bar->value();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(bar, &press);
  EXPECT_FALSE(form_->TimerPlay->isActive());
  EXPECT_EQ(bar->value(), start + 5000);  // five seconds an arrow key
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QApplication::sendEvent(bar, &end);
  EXPECT_EQ(bar->value(), bar->maximum());
  QKeyEvent endReleased(QEvent::KeyRelease, Qt::Key_End, Qt::NoModifier);
  QApplication::sendEvent(bar, &endReleased);
  // For the ten-second clip the maximum is about 10000 ms, so 9,000,000 µs can be reached within
  // the wait only after the seek to the end.
  EXPECT_TRUE(PlaysOnFrom(9000000));
}

// A twenty-second clip clicked at a quarter of the bar's width should land near 5000 ms. The 1500
// tolerance allows for the groove not spanning the widget's full width.
TEST_F(PreviewTest, AClickOnTheBarSeeksToThatPointAndTheReadoutFollows) {
  PlayPausedAtTheStart(20);
  QSlider* bar = form_->TrackBar1;
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 4, bar->height() / 2));
  EXPECT_NEAR(bar->value(), 5000, 1500);
  EXPECT_TRUE(WaitFor([&] { return std::llabs(form_->Preview().Player().CurrentPosition() - 5000000) < 1500000; }))
      << form_->Preview().Player().CurrentPosition();
  // The readout shows "m:ss / m:ss"; any of 0:04, 0:05 or 0:06 is accepted around the five-second
  // seek.
  EXPECT_TRUE(WaitFor([&] {
    const QString shown = form_->TimeReadout->text();
    return shown == "0:04 / 0:20" || shown == "0:05 / 0:20" || shown == "0:06 / 0:20";
  })) << form_->TimeReadout->text().toStdString();
}

// Paused seeks to two points of the clip, where the moving box of the test
// pattern stands in different places: each shows its picture at once, and a
// snapshot saves the picture shown.
TEST_F(PreviewTest, ASeekWhilePausedShowsAndSnapshotsThePictureThere) {
  // The output folder is set before playing so that both snapshots land in this scratch folder.
  const QString folder = QString::fromStdString(fixtures::ScratchDir("window_paused_seek"));
  form_->EditOutputFolder->setText(folder);
  PlayPausedAtTheStart();
  QSlider* bar = form_->TrackBar1;
  QImage shown[2];
  for (int i = 0; i < 2; ++i) {
    const int presented = form_->sPanelPlay->PresentCount();
    // The clicks fall at 2/10 and then 7/10 of the bar's width, that is, near 2 s and 7 s of the
    // ten-second clip.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() * (2 + 5 * i) / 10, bar->height() / 2));
    ASSERT_TRUE(WaitFor([&] { return form_->sPanelPlay->PresentCount() > presented && form_->sPanelPlay->HasFrame(); }));
    // Pending events run before the frame is read, so the picture taken is the one presented after
    // the seek.
    QApplication::processEvents();
    shown[i] = form_->sPanelPlay->Frame();
    // A seek made while paused must not resume playback.
    EXPECT_TRUE(form_->Preview().Player().Paused());
    form_->ButtonSnapshot->click();
  }
  EXPECT_NE(shown[0], shown[1]);
  // The first snapshot is named after the clip's base name; the second gets a "-1" suffix because
  // the first name is taken.
  const QImage first(QDir(folder).filePath("preview_10s.bmp"));
  const QImage second(QDir(folder).filePath("preview_10s-1.bmp"));
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(second.isNull());
  EXPECT_NE(first, second);
}

// PositionBarValue turns microseconds into milliseconds, maps negative durations to 0 and clamps
// at INT32_MAX. Three hours is 10,800,000,000 µs, which would overflow a 32-bit slider, but as
// 10,800,000 ms it fits.
TEST(PositionBar, CountsMillisecondsSoLongFilesFit) {
  EXPECT_EQ(PositionBarValue(-1), 0);  // unknown duration
  EXPECT_EQ(PositionBarValue(0), 0);
  EXPECT_EQ(PositionBarValue(2'000'000), 2000);
  EXPECT_EQ(PositionBarValue(int64_t{3} * 3600 * 1'000'000), 10'800'000);  // three hours
  EXPECT_EQ(PositionBarValue(INT64_MAX), INT32_MAX);
}

// The volume menu acts on the player's volume, which runs from 0 (mute) to 128 (full), with half
// at 64.
TEST_F(PreviewTest, VolumeMenuSetsThePreviewVolumeAndGlyph) {
  const int spin = form_->SpinVolume->value();
  form_->findChild<QAction*>("HalfVolume1")->trigger();
  EXPECT_EQ(form_->Preview().Player().AudioVolume(), 64);
  EXPECT_EQ(form_->SpeedButtonVolume->property("volumeTag").toInt(), 12);
  form_->findChild<QAction*>("Mute1")->trigger();
  EXPECT_EQ(form_->Preview().Player().AudioVolume(), 0);
  form_->findChild<QAction*>("FullVolume1")->trigger();
  EXPECT_EQ(form_->Preview().Player().AudioVolume(), 128);
  EXPECT_EQ(form_->SpinVolume->value(), spin);  // the conversion volume is another matter
}

TEST_F(PreviewTest, SnapshotsGetUniqueNamesAndKeepThePreviewPlaying) {
  const std::string folder = fixtures::ScratchDir("window_snapshots");
  SelectFile(fixtures::Path("clip.mp4"));
  form_->ButtonSnapshot->click();  // nothing plays: nothing happens
  // A click with nothing playing shows no message box either.
  EXPECT_TRUE(messages_.empty());
  form_->SpeedButtonPlay->click();
  ASSERT_TRUE(WaitForPictures(1));

  form_->ButtonSnapshot->click();  // no output folder yet
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "Please select an output folder!");
  EXPECT_EQ(last_headline_, "Please choose your output folder: ");

  form_->EditOutputFolder->setText(QString::fromStdString(folder));
  form_->ButtonSnapshot->click();
  form_->ButtonSnapshot->click();
  // The counter hooked into PlaySnap saw both clicks that had a valid folder.
  EXPECT_EQ(snaps_, 2);
  const QImage snapshot(QDir(QString::fromStdString(folder)).filePath("clip.bmp"));
  EXPECT_EQ(snapshot.size(), QSize(320, 240));  // the picture itself, not the panel
  // The second snapshot of the same clip gets the "-1" suffix.
  EXPECT_TRUE(QFileInfo::exists(QDir(QString::fromStdString(folder)).filePath("clip-1.bmp")));
  // Taking a snapshot must leave a playing preview playing.
  EXPECT_FALSE(form_->Preview().PreviewPaused());
  EXPECT_FALSE(form_->Preview().Player().Paused());

  form_->SpeedButtonPause->click();
  form_->ButtonSnapshot->click();
  EXPECT_TRUE(QFileInfo::exists(QDir(QString::fromStdString(folder)).filePath("clip-2.bmp")));
  EXPECT_TRUE(form_->Preview().Player().Paused());  // a paused preview stays paused

  // A folder that doesn't exist triggers the second message, and that message quotes the path.
  form_->EditOutputFolder->setText(QString::fromStdString(folder) + "/gone");
  form_->ButtonSnapshot->click();
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[1].text, "The output folder \"" + QString::fromStdString(folder) +
                                   "/gone\"\ndoes not exist or has been deleted!\nPlease choose a new output folder.");
}

// A conversion's frame keeps its shape (a circle stays round): as large as
// the panel allows, centred, black bars on the other sides.
TEST_F(PreviewTest, ConversionFramesKeepTheirShapeInThePanel) {
  // One wide and one tall frame, so both side bars and top/bottom bars get checked.
  for (const QSize frame : {QSize(16, 4), QSize(4, 16)}) {
    media::TBitmap bitmap(frame.width(), frame.height());
    for (int row = 0; row < frame.height(); ++row)
      for (int x = 0; x < frame.width(); ++x) {
        // The bitmap holds 3 bytes per pixel with blue first, which is why setting byte 0 shows up
        // as QColor(0, 0, 255).
        uint8_t* pixel = bitmap.ScanLine(row) + 3 * x;
        pixel[0] = 255, pixel[1] = 0, pixel[2] = 0;  // blue all over
      }
    form_->ShowConversionFrame(bitmap);
    const QImage shown = form_->sPanelPlay->grab().toImage();
    const QSize panel = form_->sPanelPlay->size();
    // The expected picture is the frame scaled to fit the panel with its aspect kept; for example,
    // 16x4 in a 320x240 panel gives 320x80.
    const QSize expected = frame.scaled(panel, Qt::KeepAspectRatio);
    int wide = 0, high = 0;
    // Counts the blue pixels across the middle row and down the middle column; these counts should
    // match the scaled width and height.
    for (int x = 0; x < panel.width(); ++x) wide += shown.pixelColor(x, panel.height() / 2) == QColor(0, 0, 255);
    for (int y = 0; y < panel.height(); ++y) high += shown.pixelColor(panel.width() / 2, y) == QColor(0, 0, 255);
    EXPECT_NEAR(wide, expected.width(), 1) << frame.width() << "x" << frame.height();
    EXPECT_NEAR(high, expected.height(), 1) << frame.width() << "x" << frame.height();
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(0, 0, 0));  // a bar
  }
}

}  // namespace
}  // namespace strella::window::test
