/*
 * Reads the window program's command line into a TCommandLine. Options that take a value consume
 * the next argument, and every other argument becomes a file. A bad profile or job count is stored
 * as an error text; a later bad value overwrites an earlier one. AbsoluteArguments turns the
 * path-like arguments into absolute paths against the current directory. ApplyChoices copies the
 * parsed folder, profile and job count into the form's controls.
 */
#include "app/window/command_line.h"

#include <QDir>

#include "app/profile_encoders.h"
#include "app/settings_model.h"
#include "app/text_utils.h"
#include "app/window/main_window.h"

namespace strella::window {
namespace {

// The profile as strella-cli -p names it, if the loaded libraries can make it.
void TakeProfile(const QString& given, TCommandLine& line) {
  line.profile = app::MatchProfile(given.toStdString());
  if (!line.profile) {
    line.error = "--profile \"" + given.toStdString() +
                 "\" names no profile: give its name as the format list shows it, or its number 0 to " +
                 std::to_string(app::kProfileCount - 1);
  } else if (std::string reason = app::ProfileUnavailableReason(*line.profile); !reason.empty()) {
    line.error = "--profile \"" + std::string(line.profile->DisplayName) + "\" " + reason;
  }
}

// With 8 processors, "0", "9" and "x" each give an error, while "4" sets jobs to 4.
void TakeJobs(const QString& given, TCommandLine& line) {
  const auto jobs = app::ParseWhole(given.toStdString());
  const int most = app::ProcessorCount();
  if (!jobs || *jobs < 1 || *jobs > most)
    line.error = "--jobs \"" + given.toStdString() + "\": give a number from 1 to " + std::to_string(most);
  else
    line.jobs = static_cast<int>(*jobs);
}

bool TakesValue(const QString& option) {
  return option == "--screenshot" || option == "--output-folder" || option == "--profile" || option == "--jobs";
}

}  // namespace

TCommandLine ParseCommandLine(const QStringList& args) {
  TCommandLine line;
  for (int i = 0; i < args.size(); ++i) {
    // An option in last place has no value to take, so it falls through to the file list; for
    // example, a trailing "--jobs" is added as a file.
    const bool valued = i + 1 < args.size();
    if (args[i] == "--screenshot" && valued)
      line.screenshot = args[++i];
    else if (args[i] == "--output-folder" && valued)
      line.output_folder = args[++i];
    else if (args[i] == "--profile" && valued)
      TakeProfile(args[++i], line);
    else if (args[i] == "--jobs" && valued)
      TakeJobs(args[++i], line);
    else if (args[i] == "--convert")
      line.convert = true;
    else
      line.files << args[i];
  }
  return line;
}

QStringList AbsoluteArguments(const QStringList& args) {
  QStringList absolute;
  const QDir here = QDir::current();
  for (int i = 0; i < args.size(); ++i) {
    const bool valued = i + 1 < args.size();
    if (TakesValue(args[i]) && valued) {
      absolute << args[i];
      const QString& value = args[++i];
      // i has already moved to the value, so args[i - 1] is the option. Only folder and screenshot
      // values are paths; profile and job values stay as given.
      absolute << (args[i - 1] == "--output-folder" || args[i - 1] == "--screenshot" ? here.absoluteFilePath(value) : value);
    } else if (args[i] == "--convert") {
      absolute << args[i];
    } else {
      // Unknown options are resolved as paths as well, just as ParseCommandLine takes them as
      // files.
      absolute << here.absoluteFilePath(args[i]);
    }
  }
  return absolute;
}

bool OnlyScreenshot(const QStringList& args) { return args.contains("--screenshot"); }

void ApplyChoices(TForm1& form, const TCommandLine& line) {
  // Empty or unset fields leave their control as it was.
  if (!line.output_folder.isEmpty()) form.EditOutputFolder->setText(line.output_folder);
  if (line.profile) form.SelectProfile(*line.profile);
  if (line.jobs) form.SpinSimultaneous->setValue(*line.jobs);
}

}  // namespace strella::window
