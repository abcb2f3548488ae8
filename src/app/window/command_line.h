// The program's command line: read at start, and read again by the running
// window when a later start hands its line over.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "app/profile_catalogue.h"

namespace strella::window {

class TForm1;

struct TCommandLine {
  QStringList files;
  QString output_folder;
  QString screenshot;
  const app::Quality* profile = nullptr;
  std::optional<int> jobs;
  bool convert = false;
  std::string error;  // why the line cannot be followed
};

// The arguments after the program's name. A profile is looked up among those
// the loaded libraries can make, so the libraries are loaded first.
TCommandLine ParseCommandLine(const QStringList& args);

// The same arguments with files and the output folder as absolute paths, so
// that a process started elsewhere reads them as meant.
QStringList AbsoluteArguments(const QStringList& args);

// True when the line only asks for a picture of the window: such a start
// runs beside a window that is open already.
bool OnlyScreenshot(const QStringList& args);

// Applies the choices of the line (folder, profile, jobs) to the window.
void ApplyChoices(TForm1& form, const TCommandLine& line);

}  // namespace strella::window
