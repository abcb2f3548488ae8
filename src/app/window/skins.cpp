/*
 * Builds a fixed table of skins, each a palette of colours, and turns the chosen palette into one
 * style sheet for the whole application. The sheet is assembled by filling placeholders from the
 * palette; images it needs (check marks, spin arrows) are drawn once per colour into temporary
 * folders because a sheet can only reference them by file. TSkinManager holds the chosen skin,
 * swaps in the dark palette when the desktop-following skin meets a dark desktop, and reapplies
 * the sheet together with the window's font.
 */
#include "app/window/skins.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTemporaryDir>

#include "app/colour_contrast.h"

namespace strella::window {
namespace {

// Bold captions of the large buttons, with or without a skin.
const char* const kBaseSheet = "#Panel3 QToolButton { font-weight: bold; }";

// Tags run 51 to 58 in this order, right after kNoSkinTag; only the last entry sets
// FollowsDesktop, the others keep the default false.
std::vector<TSkin> MakeSkins() {
  // The eleven values follow TPalette's field order, window first and the corner radius in pixels
  // last.
  const TPalette sky_blue{"#dbe9f8", "#10233d", "#ffffff", "#10233d", "#f4f9ff", "#b9d3f0",
                          "#c4dcf7", "#0b1d33", "#7fa6d6", "#5f7590", 3};
  const TPalette pleasant_grey{"#e4e4e2", "#202020", "#fbfbfa", "#202020", "#f6f6f4", "#cfcfcb",
                               "#d3d9e2", "#1b1f26", "#9a9a96", "#6b6b68", 2};
  const TPalette sporting{"#1f4f2a", "#f2f7ee", "#f7fbf4", "#16301c", "#2f7a25", "#2c6a27",
                          "#f2b705", "#1d1400", "#0f2c15", "#9fbf9f", 4};
  const TPalette serrated{"#d9d4cc", "#2a211a", "#f7f3ee", "#2a211a", "#efe9e0", "#c9bfb1",
                          "#f0d2c4", "#2a140a", "#7d6f5e", "#6e6458", 0};
  const TPalette glassy_dark{"#23262b", "#e6e8eb", "#30343a", "#eef0f2", "#4a4f57", "#2b2e33",
                             "#2f5f8f", "#ffffff", "#5b616b", "#9aa0a8", 4};
  const TPalette macos{"#ececec", "#1d1d1f", "#ffffff", "#1d1d1f", "#fdfdfd", "#dcdcdc",
                       "#cfe4ff", "#0a1f3a", "#b4b4b4", "#6e6e73", 6};
  const TPalette office_blue{"#c5d9f1", "#15325c", "#ffffff", "#15325c", "#e3edf9", "#a9c4e8",
                             "#fbe3a4", "#2a1e00", "#6f94c8", "#4d6485", 2};
  const TPalette desktop_light{"#f3f3f3", "#1c1c1c", "#ffffff", "#1c1c1c", "#fbfbfb", "#e2e2e2",
                               "#cde3f7", "#0c1c2c", "#a8a8a8", "#6a6a6a", 3};
  return {
      {51, "Elegance (internal)", "BlueSkin1", "Sky Blue Skin", sky_blue},
      {52, "Opus (internal)", "PleasantGreySkin1", "Pleasant Grey Skin", pleasant_grey},
      {53, "Sporting (internal)", "SportingSkin1", "Sporting Skin", sporting},
      {54, "Acryl (internal)", "SerratedSkin1", "Serrated Skin", serrated},
      {55, "DarkGlass (internal)", "GlassyDarkSkin1", "Glassy Dark Skin", glassy_dark},
      {56, "MacOS2 (internal)", "MacOSSkin1", "MacOS Skin", macos},
      {57, "Office2007 Blue (internal)", "OfficeBluieSkin1", "Office Blue Skin", office_blue},
      {58, "Desktop (light or dark)", "DesktopSkin1", "Desktop Light or Dark", desktop_light, true},
  };
}

// Lightness runs from 0 to 255, so a window colour of lightness 40 counts as dark and one of 200
// as light.
bool DesktopIsDark() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

}  // namespace

// The function-local static is built on first use, so the reference returned stays valid for the
// rest of the process.
const TPalette& DesktopDarkPalette() {
  static const TPalette dark{"#1e1f22", "#e8e8e8", "#2a2b2f", "#f0f0f0", "#3c3e43", "#2e3034",
                             "#2d5a88", "#ffffff", "#55585e", "#9c9ea3", 3};
  return dark;
}

// The whole palette reaches every control the window has: a control left to
// the platform's colours would clash with the skin's.
// The check mark of the skin's check boxes, drawn once per colour into a
// folder of the process (a style sheet takes images by file name).
QString CheckMarkFile(const QColor& ink) {
  // The folder lives as long as the process and is shared by every call of this function;
  // ArrowFile has its own.
  static QTemporaryDir folder;
  // name() gives "#rrggbb" and mid(1) drops the '#', so each colour gets its own file, and a later
  // call with the same colour finds that file and skips drawing.
  const QString file = folder.filePath("check-" + ink.name().mid(1) + ".png");
  if (!QFileInfo::exists(file)) {
    QImage mark(24, 24, QImage::Format_ARGB32_Premultiplied);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 6.5)}));
    painter.end();
    mark.save(file);
  }
  return file;
}

// The spin boxes' arrows, drawn like the check mark: a style sheet that
// styles a spin box draws no arrows of its own.
QString ArrowFile(const QColor& ink, bool up) {
  static QTemporaryDir folder;
  // The file name holds both the direction and the colour, so the up and down arrows of one colour
  // never overwrite each other.
  const QString file = folder.filePath(QString("arrow-%1-%2.png").arg(up ? "up" : "down", ink.name().mid(1)));
  if (!QFileInfo::exists(file)) {
    // The 9x6 size matches the 9px by 6px that SpinSheet gives the arrows.
    QImage arrow(9, 6, QImage::Format_ARGB32_Premultiplied);
    arrow.fill(Qt::transparent);
    QPainter painter(&arrow);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    // The up arrow has its point at the top middle (4.5, 0); the down arrow mirrors it with its
    // point at the bottom.
    painter.drawPolygon(up ? QPolygonF({QPointF(0, 6), QPointF(4.5, 0), QPointF(9, 6)})
                           : QPolygonF({QPointF(0, 0), QPointF(4.5, 6), QPointF(9, 0)}));
    painter.end();
    arrow.save(file);
  }
  return file;
}

// Tries accent, then text, then base_text, and takes the first that reaches kFocusContrast against
// both the window and the border; if none does, it falls back to text. Example: an accent that
// stands out from the window but not from the border is skipped in favour of text.
QString FocusColour(const TPalette& p) {
  for (const char* colour : {p.accent, p.text, p.base_text}) {
    bool seen = true;
    // The && stops at the first surface that fails, so later ContrastRatio calls are skipped.
    for (const char* surface : {p.window, p.border})
      seen = seen && app::ContrastRatio(colour, surface) >= kFocusContrast;
    if (seen) return colour;
  }
  return p.text;
}

namespace {

// The focused control's frame (the list draws its current row's own).
QString FocusSheet(const TPalette& p) {
  // Check boxes get a transparent one-pixel border so that focus only recolours it rather than
  // adding one; the slider has no border elsewhere in the sheet, so its focus rule declares a
  // whole border.
  return QString(
             "QCheckBox { border: 1px solid transparent; border-radius: 2px; }"
             "QPushButton:focus, QToolButton:focus, QLineEdit:focus, QComboBox:focus, QSpinBox:focus,"
             " QTreeWidget:focus, QPlainTextEdit:focus, QCheckBox:focus, QTabBar::tab:focus { border-color: %1; }"
             "QSlider:focus { border: 1px solid %1; }")
      .arg(FocusColour(p));
}

// The 16px right padding keeps the text clear of the 16px buttons. Arrows are drawn in the text
// colour, and in the disabled colour when the box is disabled or the arrow is off at the end of
// the range.
QString SpinSheet(const TPalette& p) {
  return QString(
             "QSpinBox { padding-right: 16px; }"
             "QSpinBox::up-button, QSpinBox::down-button { subcontrol-origin: border; width: 16px;"
             " border-left: 1px solid %1; background-color: %2; }"
             "QSpinBox::up-button { subcontrol-position: top right; }"
             "QSpinBox::down-button { subcontrol-position: bottom right; }"
             "QSpinBox::up-arrow { image: url(%3); width: 9px; height: 6px; }"
             "QSpinBox::down-arrow { image: url(%4); width: 9px; height: 6px; }"
             "QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off { image: url(%5); }"
             "QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off { image: url(%6); }")
      .arg(p.border, p.button_bottom, ArrowFile(QColor(p.text), true), ArrowFile(QColor(p.text), false),
           ArrowFile(QColor(p.disabled), true), ArrowFile(QColor(p.disabled), false));
}

}  // namespace

// The indicators' placeholders take base_text, base, the check-mark file and disabled as %1 to %4.
// The parts are concatenated in a fixed order, so the focus rules come after the border rules they
// recolour.
QString StyleSheetFor(const TPalette& p) {
  // Check boxes of the list and the preferences: a box in the list colours,
  // its border and mark in the list's text colour, also on a selected row.
  const QString indicators =
      QString("QCheckBox::indicator, QTreeView::indicator { width: 11px; height: 11px; border: 1px solid %1;"
              " border-radius: 2px; background-color: %2; }"
              "QCheckBox::indicator:checked, QTreeView::indicator:checked { image: url(%3); }"
              "QCheckBox::indicator:disabled { border-color: %4; }")
          .arg(p.base_text, p.base, CheckMarkFile(QColor(p.base_text)), p.disabled);
  // A single arg() call fills at most nine placeholders, so %1 to %9 take the first nine colours,
  // the second call fills the lowest one left (%10, disabled) and the third fills %11 (radius).
  return indicators + QString(
             "QWidget { background-color: %1; color: %2; }"
             "QMenuBar, QMenu, QStatusBar, QToolTip { background-color: %1; color: %2; }"
             "QToolTip { border: 1px solid %9; }"
             "QMenu::item:selected, QMenuBar::item:selected { background-color: %7; color: %8; }"
             "QTreeWidget, QPlainTextEdit, QLineEdit, QComboBox, QSpinBox { background-color: %3; color: %4;"
             " border: 1px solid %9; border-radius: %11px; selection-background-color: %7;"
             " selection-color: %8; }"
             "QComboBox QAbstractItemView { background-color: %3; color: %4; }"
             "QTreeWidget::item:selected { background-color: %7; color: %8; }"
             "QHeaderView::section { background-color: %6; color: %2; border: 1px solid %9;"
             " padding: 2px; }"
             "QPushButton, QToolButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
             " stop:0 %5, stop:1 %6); color: %2; border: 1px solid %9;"
             " border-radius: %11px; padding: 3px; }"
             "QPushButton:hover, QToolButton:hover { border-color: %7; }"
             "QPushButton:disabled, QToolButton:disabled, QComboBox:disabled, QSpinBox:disabled,"
             " QCheckBox:disabled, QLabel:disabled, QGroupBox:disabled, QTabBar::tab:disabled { color: %10; }"
             "QTabWidget::pane, QGroupBox { border: 1px solid %9; border-radius: %11px; }"
             "QGroupBox { margin-top: 8px; } QGroupBox::title { subcontrol-origin: margin;"
             " left: 8px; }"
             "QTabBar::tab { background-color: %6; color: %2; border: 1px solid %9; padding: 3px 8px; }"
             "QTabBar::tab:selected { background-color: %3; color: %4; }"
             "QProgressBar { background-color: %3; border: 1px solid %9; text-align: center; }"
             "QProgressBar::chunk { background-color: %7; }"
             "QSlider::handle:horizontal { background-color: %2; width: 10px; margin: -4px 0;"
             " border-radius: 3px; }"
             "QSlider::groove:horizontal { background-color: %3; border: 1px solid %9; height: 4px; }")
             .arg(p.window, p.text, p.base, p.base_text, p.button_top, p.button_bottom, p.accent, p.accent_text,
                  p.border)
             .arg(p.disabled)
             .arg(p.radius) +
         SpinSheet(p) + FocusSheet(p) + kBaseSheet;
}

// The table is built once on first use; pointers that FindSkin and FindSkinByTag return stay valid
// for the rest of the process.
const std::vector<TSkin>& Skins() {
  static const std::vector<TSkin> skins = MakeSkins();
  return skins;
}

// A linear search with a case-sensitive comparison; the first match wins and no match gives
// nullptr.
const TSkin* FindSkin(const QString& name) {
  for (const TSkin& skin : Skins())
    if (skin.Name == name) return &skin;
  return nullptr;
}

const TSkin* FindSkinByTag(int tag) {
  for (const TSkin& skin : Skins())
    if (skin.Tag == tag) return &skin;
  return nullptr;
}

// With skin_ null, Apply installs only the base sheet.
void TSkinManager::SkinOff() {
  skin_ = nullptr;
  Apply();
}

// An unknown name leaves skin_ null, so skinning ends up off and the function returns false.
bool TSkinManager::SkinOn(const QString& name) {
  skin_ = FindSkin(name);
  Apply();
  return skin_ != nullptr;
}

QString TSkinManager::SkinName() const { return skin_ ? skin_->Name : QString(kNoSkinName); }

// Returns nullptr when skinning is off; only the desktop-following skin on a dark desktop gets the
// dark palette, and every other case gets the skin's own palette.
const TPalette* TSkinManager::Palette() const {
  if (!skin_) return nullptr;
  if (skin_->FollowsDesktop && DesktopIsDark()) return &DesktopDarkPalette();
  return &skin_->Palette;
}

// With skinning off, the application palette's button text colour is used.
QColor TSkinManager::Ink() const {
  if (const TPalette* palette = Palette()) return QColor(palette->text);
  return QGuiApplication::palette().color(QPalette::ButtonText);
}

// Skins with fixed colours ignore the desktop change, so they are not reapplied.
void TSkinManager::DesktopChanged() {
  if (skin_ && skin_->FollowsDesktop) Apply();
}

// Without a QApplication there is no widget to style, so the function does nothing.
void TSkinManager::Apply() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return;
  // A style sheet change repolishes every control, which takes the
  // application's font: that font is the window's.
  if (font_ != QFont()) QApplication::setFont(font_);
  const TPalette* palette = Palette();
  // Even with skinning off, the base sheet stays, so the large buttons keep their bold captions.
  app->setStyleSheet(palette ? StyleSheetFor(*palette) : QString(kBaseSheet));
}

}  // namespace strella::window
