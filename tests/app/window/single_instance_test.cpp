// One window per user session: later starts hand their files to the running
// window and end; a socket left by a killed window does not get in the way.
#include <QProcess>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/session_list.h"
#include "app/window/single_instance.h"
#include "fixtures.h"
#include "window_harness.h"

namespace strella::window::test {
namespace {

namespace fs = std::filesystem;

// The files of the kept list, in order.
std::vector<std::string> KeptFiles() {
  std::ifstream file(app::SessionFileName());
  const nlohmann::json saved = nlohmann::json::parse(file, nullptr, false);
  std::vector<std::string> files;
  if (saved.is_discarded() || !saved.contains("rows")) return files;
  for (const nlohmann::json& row : saved["rows"]) files.push_back(row.value("file", ""));
  return files;
}

// When the socket was made, in nanoseconds; 0 without one. (A new socket may reuse the old one's inode.)
int64_t SocketMade() {
  struct stat status {};
  if (stat(InstanceSocketPath().toLocal8Bit().constData(), &status) != 0) return 0;
  return int64_t{status.st_ctim.tv_sec} * 1'000'000'000 + status.st_ctim.tv_nsec;
}

// A later start with one file: true when it ended at once with status 0.
::testing::AssertionResult HandsOver(const std::string& file) {
  QProcess later;
  later.start(STRELLA_WINDOW_PROGRAM, {QString::fromStdString(file)});
  if (!later.waitForFinished(30000)) {
    later.kill();
    later.waitForFinished();
    return ::testing::AssertionFailure() << "the later start with " << file << " kept running";
  }
  if (later.exitStatus() != QProcess::NormalExit || later.exitCode() != 0)
    return ::testing::AssertionFailure() << "exit " << later.exitCode() << ": " << later.readAllStandardError().toStdString();
  return ::testing::AssertionSuccess();
}

TEST_F(WindowTest, LaterStartsHandTheirFilesToTheRunningWindowAndAKilledWindowsSocketIsTakenOver) {
  const std::string folder = fixtures::ScratchDir("window_one_instance");
  std::vector<std::string> files;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    files.push_back(folder + "/" + name);
    fs::copy_file(fixtures::Path("tone.wav"), files.back());
  }

  QProcess first;
  first.start(STRELLA_WINDOW_PROGRAM, {QString::fromStdString(files[0])});
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(WaitFor([&] { return KeptFiles().size() == 1 || first.state() != QProcess::Running; }, 30000));
  ASSERT_TRUE(HandsOver(files[1]));
  EXPECT_TRUE(WaitFor([&] { return KeptFiles().size() == 2; })) << KeptFiles().size();
  EXPECT_TRUE(HandsOver(files[1]));  // listed already: skipped, as when added in the window
  EXPECT_EQ(first.state(), QProcess::Running);

  first.kill();
  ASSERT_TRUE(first.waitForFinished());
  const int64_t stale = SocketMade();  // what the killed window left
  ASSERT_NE(stale, 0);

  QProcess next;
  next.start(STRELLA_WINDOW_PROGRAM, QStringList());
  ASSERT_TRUE(next.waitForStarted());
  // Listening: a socket of its own in place of the stale one.
  ASSERT_TRUE(WaitFor([&] { return SocketMade() != stale && SocketMade() != 0; }, 30000));
  const bool taken = HandsOver(files[2]);
  const bool listed = WaitFor([&] { return KeptFiles() == files; });
  const bool running = next.state() == QProcess::Running;
  next.kill();
  next.waitForFinished();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(listed) << KeptFiles().size();
  EXPECT_TRUE(running) << next.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace strella::window::test
