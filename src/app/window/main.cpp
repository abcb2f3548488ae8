// Strella Video Converter: the program with the window.
//   strella [files...]                  starts with the files in the list
//   strella --output-folder DIR ...     converts into DIR (kept like a folder chosen in the window)
//   strella --convert files...          starts the batch once the files are listed
//   strella --profile NAME ...          converts to that profile (its name as the format list shows it, or its number)
//   strella --jobs N ...                converts N files at the same time (1 to the number of processors)
//   strella --screenshot out.png ...    saves a picture of the window after a few seconds and ends
//   strella --help                      prints these lines and ends (no display needed)
// A window already open in the user's session takes the files and --convert
// of a later start, which then ends.
#include <QApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "app/output_file.h"
#include "app/window/command_line.h"
#include "app/window/main_window.h"
#include "app/window/single_instance.h"

namespace {

constexpr char kUsage[] =
    "Strella Video Converter, the batch audio and video converter with a window\n"
    "Usage: strella [OPTIONS] [files...]\n"
    "\n"
    "Positionals:\n"
    "  files                       Media files to add to the list\n"
    "\n"
    "Options:\n"
    "  -h,--help                   Print this help message and exit\n"
    "  --output-folder DIR         Convert into DIR (kept like a folder chosen in the window)\n"
    "  --convert                   Start the batch once the files are listed\n"
    "  --profile NAME              Convert to that profile: its name as the format list shows it, or its number\n"
    "  --jobs N                    Convert N files at the same time (1 to the number of processors)\n"
    "  --screenshot FILE           Save a picture of the window after a few seconds and end\n"
    "\n"
    "strella-cli runs the same batch without a window.\n";

// Answered before the window's toolkit starts, so that it needs no display.
bool AskedForHelp(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

// What the running window answers a later start: empty when it took the
// line. A batch's choices cannot change while it runs; its files still join it.
QString TakeHandedOverLine(strella::window::TForm1& form, const QStringList& args) {
  using namespace strella::window;
  const TCommandLine line = ParseCommandLine(args);
  if (!line.error.empty()) return QString::fromStdString(line.error);
  QString refused;
  const bool choices = !line.output_folder.isEmpty() || line.profile || line.jobs;
  if (choices && form.Converting())
    refused = "the running window is converting: --output-folder, --profile and --jobs were not changed";
  else
    ApplyChoices(form, line);
  form.AddFilesAndConvert(line.files, line.convert);
  form.BringToFront();
  return refused;
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace strella::window;
  if (AskedForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Strella Video Converter");
  QApplication::setOrganizationName("Quorvex");
  const QStringList args = QApplication::arguments().mid(1);
  TSingleInstance instance;
  if (!OnlyScreenshot(args)) {
    QString reply;
    switch (instance.Claim(AbsoluteArguments(args), reply)) {
      case TSingleInstance::TClaim::HandedOver:
        if (reply.isEmpty()) return 0;
        std::fprintf(stderr, "strella: %s\n", reply.toLocal8Bit().constData());
        return 2;
      case TSingleInstance::TClaim::Failed:
        // This window still works; only later starts open windows of their own.
        std::fprintf(stderr, "strella: %s\n", reply.toLocal8Bit().constData());
        break;
      case TSingleInstance::TClaim::Listening:
        break;
    }
  }
  TForm1 form;
  if (!form.LoadLibraries()) return 1;
  // Read once the libraries are loaded: whether a profile can be made depends on them.
  const TCommandLine line = ParseCommandLine(args);
  if (!line.error.empty()) {
    std::fprintf(stderr, "%s\n", line.error.c_str());
    return 2;
  }
  form.LoadSettings();
  ApplyChoices(form, line);
  // Partial files that no running conversion holds are what a killed run left.
  strella::app::RemoveStalePartials(form.EditOutputFolder->text().trimmed().toStdString());
  form.show();
  form.RestoreSession();
  form.AddFilesAndConvert(line.files, line.convert);
  instance.SetHandler([&form](const QStringList& handed) { return TakeHandedOverLine(form, handed); });
  if (!line.screenshot.isEmpty()) {
    QTimer::singleShot(3000, &form, [&] { QCoreApplication::exit(form.SaveScreenshot(line.screenshot) ? 0 : 1); });
  }
  return QApplication::exec();
}
