// The about box: program name and the project's README, when it is there.
#pragma once

#include <QDialog>
#include <QString>

namespace strella::window {

// A file installed with the program: next to it in a build tree, in the
// data folder once installed; empty when neither has it.
QString DataFilePath(const QString& name);

class TFormAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAbout(QWidget* parent);
  // Centres the box on its parent and shows it modally.
  void ShowModal();
};

// The program's icon, drawn at start-up (no image files to install).
QIcon ProgramIcon();

}  // namespace strella::window
