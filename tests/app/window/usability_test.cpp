// The window as people use it: it grows with the screen and comes back where
// it was, its tabs agree, folders and keys work on the list, failures say
// why, and every skin keeps captions whole and readable.
#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QMimeData>
#include <QSettings>
#include <QTabBar>
#include <QTest>
#include <QUrl>

#include "app/colour_contrast.h"
#include "app/window/main_window.h"
#include "app/window/skins.h"
#include "fixtures.h"
#include "window_harness.h"

namespace strella::window::test {
namespace {

// Sets the index and then emits activated by hand: setCurrentIndex alone raises only
// currentIndexChanged, and Qt emits activated just for a user's pick, so handlers tied to
// activated would otherwise never run in these tests.
void Choose(QComboBox* combo, int index) {
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

// The selected texts of every settings list, as the screen shows them.
QStringList ShownSettings(TForm1& form) {
  // Builds one "objectName=shown text" entry per combo box, then the volume; the result is
  // compared as an ordered list, so two snapshots match only when findChildren returns the combos
  // in the same order on both forms.
  QStringList shown;
  for (QComboBox* combo : form.findChildren<QComboBox*>()) shown << combo->objectName() + "=" + combo->currentText();
  shown << "volume=" + QString::number(form.SpinVolume->value());
  return shown;
}

// Fixture over WindowTest adding helpers that either wait for the real file loader or bypass it.
class UsabilityTest : public WindowTest {
 protected:
  bool WaitForRows(TForm1& form, int count) {
    // Both conditions are needed: the row count can reach the target while an add is still running
    // and may yet change rows or the status text.
    return WaitFor([&] { return form.ListView1->RowCount() == count && !form.Files().AddingFiles(); });
  }
  // Appends rows straight to the file list with only a caption under /videos/, so no file has to
  // exist and no probing happens; only list editing is exercised.
  void AddRows(TForm1& form, const QStringList& names) {
    for (const QString& name : names) {
      app::TFileRow row;
      row.Caption = ("/videos/" + name).toStdString();
      form.Files().Append(row);
    }
  }
};

// Grows the window from its natural size and checks that the extra room goes to the list and the
// preview while the tab control keeps its size. The harness's offscreen screen is 1280 wide, so a
// width above 1000 shows the maximize took effect.
TEST_F(UsabilityTest, ResizingAndMaximizingGrowTheListAndThePreview) {
  TForm1 form;
  form.show();
  QApplication::processEvents();
  const QSize list = form.ListView1->size(), preview = form.sPanelPlay->size(), tabs = form.PageControl1->size();
  form.resize(1280, 900);
  ASSERT_TRUE(WaitFor([&] { return form.ListView1->width() > list.width(); }));
  EXPECT_GE(form.ListView1->width(), list.width() + 400);
  EXPECT_GE(form.ListView1->height(), list.height() + 150);
  EXPECT_GT(form.sPanelPlay->width(), preview.width());
  EXPECT_GT(form.sPanelPlay->height(), preview.height());
  EXPECT_EQ(form.PageControl1->size(), tabs);  // the settings keep their natural size
  form.resize(400, 300);
  // 400x300 is below the first shown size, so the resize must clamp to minimumSize.
  EXPECT_EQ(form.size(), form.minimumSize());  // never below the first size
  form.showMaximized();
  ASSERT_TRUE(WaitFor([&] { return form.isMaximized() && form.width() > 1000; }));
  EXPECT_TRUE(WaitFor([&] { return form.ListView1->height() > list.height() + 150; }));
}

// Each cycle builds a fresh form that loads settings, shows and closes; only cycle 0 moves and
// resizes it, so cycles 1 to 9 must reach the same frame purely from what the previous close
// stored.
TEST_F(UsabilityTest, TenCloseAndReopenCyclesLeaveTheFrameWhereItWas) {
  QRect first;
  for (int cycle = 0; cycle < 10; ++cycle) {
    TForm1 form;
    form.LoadSettings();
    form.show();
    QApplication::processEvents();
    if (cycle == 0) {
      form.resize(1000, 700);
      form.move(220, 140);
      QApplication::processEvents();
      first = form.frameGeometry();
    }
    EXPECT_EQ(form.frameGeometry(), first) << "cycle " << cycle;
    form.close();
  }
  {
    TForm1 form;
    form.LoadSettings();
    form.show();
    form.showMaximized();
    ASSERT_TRUE(WaitFor([&] { return form.isMaximized(); }));
    form.close();
  }
  TForm1 form;
  form.LoadSettings();
  form.show();
  EXPECT_TRUE(WaitFor([&] { return form.isMaximized(); }));
  form.showNormal();
  EXPECT_TRUE(WaitFor([&] { return form.frameGeometry() == first; }));
}

TEST_F(UsabilityTest, AFrameOffEveryScreenComesBackWithItsTitleBarReachable) {
  {
    // The block scope destroys the QSettings object, which writes its values out, before the
    // second form loads them.
    QSettings stored("Quorvex", "Strella Video Converter");
    TForm1 form;
    form.LoadSettings();  // first run: every value exists
    // Left 2400 is past the right edge of the 1280-wide offscreen screen, so the stored frame is
    // entirely off-screen.
    stored.setValue("FormLeft", 2400);  // on a second screen that is gone
    stored.setValue("FormTop", 30);
    stored.setValue("FormWidth", 1000);
    stored.setValue("FormHeight", 700);
  }
  TForm1 form;
  form.LoadSettings();
  form.show();
  const QRect screen = form.screen()->availableGeometry();
  const QRect frame = form.frameGeometry();
  // A strip the frame's full width and 24 px high at its top-left stands for the title bar; it
  // must lie inside the available area, while the stored size of 1000x700 is kept.
  EXPECT_TRUE(screen.contains(QRect(frame.topLeft(), QSize(frame.width(), 24)))) << frame.x() << "," << frame.y();
  EXPECT_EQ(form.size(), QSize(1000, 700));
}

TEST_F(UsabilityTest, TheTabsAgreeAfterEveryProfileChangeAndARestartShowsWhatWasShown) {
  QStringList shown;
  {
    TForm1 form;
    form.LoadSettings();
    form.show();
    int many_bitrates = -1;
    // Chooses every output-format entry in turn; an entry whose index does not take is a header,
    // and it leaves the previous profile in place, so it is skipped.
    for (int entry = 0; entry < form.ComboOutputFormat->count(); ++entry) {
      Choose(form.ComboOutputFormat, entry);
      if (form.ComboOutputFormat->currentIndex() != entry) continue;  // a header keeps the profile
      const QString profile = form.ComboOutputFormat->currentText();
      for (auto [quality, bitrate] : {std::pair{form.ComboVideoQuality, form.ComboVideoBitrate},
                                      std::pair{form.ComboAudioQuality, form.ComboAudioBitrate}}) {
        // Quality and bit rate lists share indexes while the bit rate is within the quality list;
        // past it the quality must show nothing. Example: bit rate index 6 with five qualities
        // expects -1.
        const int expected = bitrate->currentIndex() < quality->count() ? bitrate->currentIndex() : -1;
        EXPECT_EQ(quality->currentIndex(), expected) << profile.toStdString() << " " << bitrate->objectName().toStdString();
      }
      // Remembers the first profile with more than six video bit rates, so that index 6 below
      // exists and lies beyond the presets.
      if (many_bitrates < 0 && form.ComboVideoBitrate->count() > 6) many_bitrates = entry;
    }
    // A bit rate below the five presets, a quality, a frame size and a volume.
    ASSERT_GE(many_bitrates, 0);
    Choose(form.ComboOutputFormat, many_bitrates);
    Choose(form.ComboVideoBitrate, 6);
    EXPECT_EQ(form.ComboVideoQuality->currentIndex(), -1);
    Choose(form.ComboAudioQuality, 1);
    Choose(form.ComboVideoSize1, 3);
    form.SpinVolume->setValue(140);
    // Snapshot taken before close so the restarted form, after LoadSettings, must show exactly
    // these selections and the volume of 140.
    shown = ShownSettings(form);
    form.close();
  }
  TForm1 form;
  form.LoadSettings();
  EXPECT_EQ(ShownSettings(form), shown);
}

TEST_F(UsabilityTest, ADroppedFolderAddsTheMediaInsideItInNameOrder) {
  fixtures::EnsureLibraries();
  const QString folder = QString::fromStdString(fixtures::ScratchDir("dropped_folder"));
  // The folder gets three media files at the top, two in sub, an empty mp4 under a media name and
  // a text file; five rows are expected from the seven files.
  QDir(folder).mkpath("sub");
  const std::pair<const char*, const char*> copies[] = {
      {"clip.mp4", "b clip.mp4"}, {"clip.avi", "a clip.avi"}, {"tone.wav", "c tone.wav"},
      {"clip.mkv", "sub/d clip.mkv"}, {"clip.mp4", "sub/e clip.mp4"}, {"empty.mp4", "broken.mp4"}};
  for (const auto& [from, to] : copies)
    ASSERT_TRUE(QFile::copy(QString::fromStdString(fixtures::Path(from)), folder + "/" + to));
  QFile notes(folder + "/notes.txt");
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("not a video\n");
  notes.close();

  TForm1 form;
  form.LoadSettings();
  form.show();
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(folder)});
  // The drag enter is sent before the drop, as a real drag would, since the view may accept the
  // drop only after accepting the enter.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.ListView1->viewport(), &enter);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.ListView1->viewport(), &drop);
  ASSERT_TRUE(WaitForRows(form, 5)) << form.ListView1->RowCount() << " rows; " << form.StatusText().toStdString();
  // Expected order is by path relative to the folder, so files in sub come after the top-level
  // ones, not before them.
  const QStringList expected{"a clip.avi", "b clip.mp4", "c tone.wav", "sub/d clip.mkv", "sub/e clip.mp4"};
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(form.ListView1->Row(row)->text(0), folder + "/" + expected[row]);
    EXPECT_EQ(form.Files().Column(row, app::fcProgress), "");
  }
  EXPECT_TRUE(WaitFor([&] { return form.StatusText().startsWith("Added 5 files"); }));
  // The two files that are not listed must show up in the status as one skipped and one ignored.
  EXPECT_TRUE(form.StatusText().contains("skipped 1")) << form.StatusText().toStdString();
  EXPECT_TRUE(form.StatusText().contains("ignored 1")) << form.StatusText().toStdString();
}

TEST_F(UsabilityTest, AnUnreadableFileKeepsSayingWhyWhenMoreFilesAreAdded) {
  fixtures::EnsureLibraries();
  TForm1 form;
  form.LoadSettings();
  form.show();
  // The harness's OpenFiles stub hands out queued answers in order, one per click of the button.
  open_answers_.push_back({QString::fromStdString(fixtures::Path("empty.mp4"))});
  form.ButtonOpenDVD->click();
  ASSERT_TRUE(WaitForRows(form, 1));
  const QString reason = form.ListView1->ColumnText(0, app::fcProgress);
  EXPECT_TRUE(reason.startsWith("Error: ")) << reason.toStdString();
  open_answers_.push_back({QString::fromStdString(fixtures::Path("clip.mp4"))});
  form.ButtonOpenDVD->click();
  ASSERT_TRUE(WaitForRows(form, 2));
  // Adding a readable file after an unreadable one must leave row 0's error text untouched.
  EXPECT_EQ(form.ListView1->ColumnText(0, app::fcProgress), reason);
  // The tooltip holds the full text, path and all.
  EXPECT_TRUE(form.ListView1->Row(0)->toolTip(app::fcProgress + 1).contains(
      QString::fromStdString(form.Files().Row(0).Message)));
}

// Six rows a to f; removing current row 1 (b) leaves c selected at row 1, the next removal takes
// c, Delete then takes d, leaving a, e, f. Removing rows 0 and 2 together leaves only e; after
// adding g and h, Ctrl+A selects all three.
TEST_F(UsabilityTest, RemoveItemAndTheKeysEditTheListAsItLooks) {
  TForm1 form;
  form.show();
  QApplication::setActiveWindow(&form);
  AddRows(form, {"a.avi", "b.avi", "c.avi", "d.avi", "e.avi", "f.avi"});
  form.ListView1->setCurrentItem(form.ListView1->Row(1));
  form.ButtonRemoveItem->click();
  ASSERT_EQ(form.Files().Count(), 5);
  EXPECT_TRUE(form.ListView1->Row(1)->isSelected());  // the next row, and it really is selected
  form.ButtonRemoveItem->click();
  ASSERT_EQ(form.Files().Count(), 4);
  EXPECT_EQ(form.Files().Row(1).Caption, "/videos/d.avi");
  // Delete removes, with the list focused.
  form.ListView1->setFocus();
  QTest::keyClick(form.ListView1, Qt::Key_Delete);
  ASSERT_EQ(form.Files().Count(), 3);
  EXPECT_EQ(form.Files().Row(1).Caption, "/videos/e.avi");
  // Several selected rows go together; Ctrl+A selects them all.
  form.ListView1->clearSelection();
  form.ListView1->Row(0)->setSelected(true);
  form.ListView1->Row(2)->setSelected(true);
  form.ButtonRemoveItem->click();
  ASSERT_EQ(form.Files().Count(), 1);
  EXPECT_EQ(form.Files().Row(0).Caption, "/videos/e.avi");
  AddRows(form, {"g.avi", "h.avi"});
  QTest::keyClick(form.ListView1, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(form.ListView1->SelectedIndexes().size(), 3u);
  form.ButtonRemoveItem->click();
  EXPECT_EQ(form.Files().Count(), 0);
}

TEST_F(UsabilityTest, EverySkinKeepsTheWindowFontAndShowsEveryCaptionWhole) {
  TForm1 form;
  form.show();
  // Starts with kNoSkinTag so the unskinned look is checked along with every listed skin.
  std::vector<int> tags{kNoSkinTag};
  for (const TSkin& skin : Skins()) tags.push_back(skin.Tag);
  for (int tag : tags) {
    form.ChooseSkin(tag);
    // Both tabs are visited because labels and buttons on a hidden tab are not visible and would
    // be skipped.
    for (int tab : {0, 1}) {
      form.PageControl1->setCurrentIndex(tab);
      QApplication::processEvents();
      const std::string where = "skin " + std::to_string(tag) + ", tab " + std::to_string(tab);
      for (QLabel* label : form.findChildren<QLabel*>()) {
        // StatusPanel2 is exempt from both the font and the width checks; the font must be 11
        // pixels everywhere else.
        if (!label->isVisible() || label->text().isEmpty() || label == form.StatusPanel2) continue;
        EXPECT_EQ(QFontInfo(label->font()).pixelSize(), 11) << where << " " << label->text().toStdString();
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << where << " " << label->text().toStdString();
      }
      for (QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
        // Buttons captioned "..." are skipped; every other visible captioned button must be at
        // least as wide as its size hint.
        if (!button->isVisible() || button->text().isEmpty() || button->text() == "...") continue;
        EXPECT_GE(button->width(), button->sizeHint().width())
            << where << " " << button->text().toStdString() << " " << QFontInfo(button->font()).pixelSize();
      }
      const QTabBar* tabs = form.PageControl1->tabBar();
      for (int i = 0; i < tabs->count(); ++i)
        EXPECT_GE(tabs->tabRect(i).width(), tabs->fontMetrics().horizontalAdvance(tabs->tabText(i))) << where;
      EXPECT_GE(form.GroupBox1->width(), form.GroupBox1->fontMetrics().horizontalAdvance(form.GroupBox1->title()));
    }
  }
}

// Captions, glyphs (drawn in the caption colour), list text and the check
// mark of a selected row (drawn in the selection's text colour on the box's
// list colour) against what they stand on.
TEST(SkinColours, TextGlyphsChecksAndSelectionAreReadable) {
  // Every skin's palette plus the desktop dark palette; each foreground/background pair must reach
  // a contrast of at least 4.5:1.
  std::vector<std::pair<QString, TPalette>> palettes;
  for (const TSkin& skin : Skins()) palettes.push_back({skin.Caption, skin.Palette});
  palettes.push_back({"desktop dark", DesktopDarkPalette()});
  for (const auto& [name, p] : palettes) {
    const std::pair<const char*, const char*> pairs[] = {
        {p.text, p.window},      {p.text, p.button_top}, {p.text, p.button_bottom}, {p.base_text, p.base},
        {p.accent_text, p.accent}, {p.accent_text, p.base}};
    for (const auto& [fore, back] : pairs)
      EXPECT_GE(app::ContrastRatio(fore, back), 4.5) << name.toStdString() << ": " << fore << " on " << back;
  }
}

TEST_F(UsabilityTest, TheDesktopSkinFollowsTheDesktopsLightOrDarkPalette) {
  // setPalette is application-wide, so the desktop palette is saved first and restored at the end
  // to keep later tests unaffected.
  const QPalette desktop = QGuiApplication::palette();
  TForm1 form;
  form.show();
  QPalette light;
  light.setColor(QPalette::Window, QColor("#f0f0f0"));
  QApplication::setPalette(light);
  form.findChild<QAction*>("DesktopSkin1")->trigger();
  EXPECT_TRUE(qApp->styleSheet().contains(FindSkinByTag(58)->Palette.window));
  QPalette dark;
  dark.setColor(QPalette::Window, QColor("#202124"));
  QApplication::setPalette(dark);
  // The dark palette is set without triggering the action again, so the skin must follow the
  // palette change by itself.
  EXPECT_TRUE(WaitFor([&] { return qApp->styleSheet().contains(DesktopDarkPalette().window); }));
  EXPECT_EQ(form.SkinManager().Ink(), QColor(DesktopDarkPalette().text));
  QApplication::setPalette(desktop);
}


// Pixels of a picture's area within a small distance of a colour.
int PixelsNear(const QImage& image, const QRect& area, const QColor& colour) {
  // Counts pixels whose summed red, green and blue distance is under 60, with both bounds
  // inclusive; (120,110,100) against (100,100,100) gives 30 and counts.
  int found = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) < 60)
        ++found;
    }
  return found;
}

// Converting to RGB32 gives the same pixel format whatever the grab returns, so pixelColor reads
// alike for every skin.
QImage Grabbed(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Under every skin the keyboard's place shows: a focus frame that stands out
// 3:1 from the window and from an unfocused frame, the list's current row framed before any row is
// selected, and spin boxes with their arrows.
TEST_F(WindowTest, EverySkinShowsTheFocusAndTheSpinBoxArrows) {
  // The focus colour itself must stand out from the window and from the border colour before any
  // widget is checked.
  std::vector<const TPalette*> palettes = {&DesktopDarkPalette()};
  for (const TSkin& skin : Skins()) palettes.push_back(&skin.Palette);
  for (const TPalette* p : palettes)
    for (const char* surface : {p->window, p->border})
      EXPECT_GE(app::ContrastRatio(FocusColour(*p).toStdString(), surface), kFocusContrast) << p->window << " " << surface;

  TForm1 form;
  // Two rows give the list a current row to frame once it gets focus.
  form.Files().Append(app::TFileRow{"/videos/a.avi", true, {}, "", "", {}});
  form.Files().Append(app::TFileRow{"/videos/b.avi", true, {}, "", "", {}});
  form.show();
  QApplication::setActiveWindow(&form);
  for (const TSkin& skin : Skins()) {
    form.ApplySkinName(skin.Name);
    const TPalette& p = *form.SkinManager().Palette();
    const std::string where = skin.Name.toStdString();

    form.EditOutputFolder->setFocus();
    ASSERT_TRUE(WaitFor([&] { return form.EditOutputFolder->hasFocus(); }, 5000)) << where;
    const QImage edit = Grabbed(form.EditOutputFolder);
    // The left-edge pixel halfway down is read as the edit's focus frame colour.
    const QColor frame = edit.pixelColor(0, edit.height() / 2);
    EXPECT_GE(app::ContrastRatio(frame.name().toStdString(), p.window), kFocusContrast) << where << " " << frame.name().toStdString();

    const QImage spin = Grabbed(form.SpinVolume);  // at 100 of 0 to 200: both arrows on
    const int w = spin.width(), h = spin.height();
    // The arrows sit in the rightmost 16 px; the top and bottom halves each need at least 6 pixels
    // near the text colour.
    EXPECT_GE(PixelsNear(spin, QRect(w - 16, 0, 15, h / 2), QColor(p.text)), 6) << where << ": no up arrow";
    EXPECT_GE(PixelsNear(spin, QRect(w - 16, h / 2, 15, h / 2), QColor(p.text)), 6) << where << ": no down arrow";

    form.ListView1->clearSelection();
    form.ListView1->setFocus();
    ASSERT_TRUE(WaitFor([&] { return form.ListView1->hasFocus(); }, 5000)) << where;
    // After clearSelection and focus, a current index must exist while nothing is selected, so the
    // frame is what shows the keyboard's place.
    EXPECT_TRUE(form.ListView1->currentIndex().isValid()) << where;
    EXPECT_TRUE(form.ListView1->selectedItems().isEmpty()) << where;
    const QRect row = form.ListView1->visualItemRect(form.ListView1->Row(0));
    const QImage list = Grabbed(form.ListView1->viewport());
    int framed = 0;  // pixels along the current row's top that stand out from the list
    // Checks 100 pixels along the row's top from 20 px in; at least 90 must reach the focus
    // contrast against the list colour.
    for (int x = row.left() + 20; x < row.left() + 120; ++x)
      framed += app::ContrastRatio(list.pixelColor(x, row.top()).name().toStdString(), p.base) >= kFocusContrast;
    EXPECT_GE(framed, 90) << where;
  }
  // The style sheet is application-wide, so the unskinned look is restored before later tests run.
  form.ApplySkinName(kNoSkinName);
}

}  // namespace
}  // namespace strella::window::test
