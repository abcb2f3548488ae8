// The window's logic that needs no window: where a frame goes, the batch's
// summary texts and weighted percentage, the folders a first start offers,
// folders turned into media files, colour contrast and play times.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/access_keys.h"
#include "app/batch_summary.h"
#include "app/colour_contrast.h"
#include "app/media_files.h"
#include "app/text_utils.h"
#include "app/user_folders.h"
#include "app/window_placement.h"
#include "fixtures.h"

namespace strella::app {
namespace {

// Rects appear to be x, y, width, height. A frame stays put while its title bar is on a screen;
// otherwise it is moved and clipped to one screen. For example, x 2000 with width 800 and no
// second screen gives 1920 - 800 = 1120. A frame 1200 tall is cut to 1040 and moved to y 0.
TEST(PlaceFrame, KeepsAReachableTitleBarAndMovesAnUnreachableOne) {
  const TRect left{0, 0, 1920, 1040}, right{1920, 0, 1280, 984};
  struct Case {
    const char* what;
    std::vector<TRect> screens;
    TRect frame, placed;
  };
  const Case cases[] = {
      {"on the first screen", {left, right}, {100, 50, 800, 600}, {100, 50, 800, 600}},
      {"on the second screen", {left, right}, {2000, 10, 800, 600}, {2000, 10, 800, 600}},
      {"the body may hang below", {left}, {100, 900, 800, 600}, {100, 900, 800, 600}},
      {"title above the top", {left}, {100, -20, 800, 600}, {100, 0, 800, 600}},
      {"second screen removed", {left}, {2000, 10, 800, 600}, {1120, 10, 800, 600}},
      {"across both screens", {left, right}, {1500, 10, 800, 600}, {1120, 10, 800, 600}},
      {"larger than the screen", {left}, {-50, -50, 2500, 1400}, {0, 0, 1920, 1040}},
      {"taller than the screen its title is on", {left}, {100, 100, 1200, 1200}, {100, 0, 1200, 1040}},
      {"a size kept on the larger screen", {left, right}, {2000, 100, 1300, 1000}, {1920, 0, 1280, 984}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlaceFrame(c.frame, c.screens, 30), c.placed) << c.what;
}

TEST(BatchSummary, EndTextGivesCountsUnlessAllConverted) {
  EXPECT_EQ(BatchEndText({7, 0, 0}), "All converting jobs completed.");
  EXPECT_EQ(BatchEndText({5, 2, 0}), "5 converted, 2 failed.");
  EXPECT_EQ(BatchEndText({3, 0, 1}), "3 converted, 1 stopped.");
  EXPECT_EQ(BatchEndText({0, 1, 1}), "0 converted, 1 failed, 1 stopped.");
  // The fourth count is "not run". Zero counts are left out, except the converted count, which is
  // always shown.
  EXPECT_EQ(BatchEndText({3, 0, 1, 2}), "3 converted, 1 stopped, 2 not run.");
  // The notification's line names every outcome that happened, done first even when none.
  EXPECT_EQ(BatchCountsText({3, 1, 0}), "3 done, 1 failed");
  EXPECT_EQ(BatchCountsText({7, 0, 0}), "7 done");
  EXPECT_EQ(BatchCountsText({0, 0, 2, 1}), "0 done, 2 stopped, 1 not run");
  TFileList list;
  for (const TRowStatus status :
       {TRowStatus::Done, TRowStatus::Failed, TRowStatus::SetUpFailed, TRowStatus::Aborted, TRowStatus::Waiting,
        TRowStatus::Done, TRowStatus::Unreadable, TRowStatus::Stopped}) {
    TFileRow row;
    row.Status = status;
    list.Append(row);
  }
  // Eight rows go in, but only six are counted in the four totals, so two of the statuses fall in
  // none of them.
  const TBatchCounts counts = CountResults(list);
  EXPECT_EQ(counts.Converted, 2);
  EXPECT_EQ(counts.Failed, 2);
  EXPECT_EQ(counts.Stopped, 1);
  EXPECT_EQ(counts.NotRun, 1);
}

TEST(BatchSummary, StatusNamesTheRunningRow) {
  // Only the file name is shown; the folder path is dropped.
  EXPECT_EQ(ConvertingText(2, 7, "/videos/Holiday in Lisbon.avi"), "Converting 2 of 7: Holiday in Lisbon.avi");
}

TEST(BatchSummary, PercentWeighsRowsByDuration) {
  // Times are read into milliseconds: 1 h 2 min 5 s is 3725 s, so 3725000. Hours above 99 are
  // accepted.
  EXPECT_EQ(ParseHMS("01:02:05"), 3725000);
  EXPECT_EQ(ParseHMS("100:00:00"), 360000000);
  EXPECT_EQ(ParseHMS("Unknown"), std::nullopt);
  EXPECT_EQ(ParseHMS(""), std::nullopt);
  struct Case {
    std::vector<TBatchShare> shares;
    int percent;
  };
  // Each share is a duration in milliseconds and a percent. With 20000 and 40000 known, the
  // unknown row weighs their mean of 30000; it is done, so 30000 out of 90000 gives 33. A percent
  // of 250 is capped at 100.
  const Case cases[] = {
      {{}, 0},
      {{{60000, 100}, {60000, 50}}, 75},
      {{{10000, 100}, {90000, 0}}, 10},                    // a short row done is a tenth of the batch
      {{{90000, 50}, {10000, 0}}, 45},
      {{{std::nullopt, 100}, {20000, 0}, {40000, 0}}, 33},  // unknown weighs as the mean known
      {{{std::nullopt, 100}, {std::nullopt, 0}}, 50},
      {{{1000, 250}}, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(BatchPercent(c.shares), c.percent);
}

TEST(UserFolders, VideosFolderOfTheDesktopElseHome) {
  const std::string text = "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
  // $HOME is replaced by the given home; comment lines and leading spaces are skipped. With no
  // videos entry the result is empty.
  EXPECT_EQ(VideosDirFromUserDirs(text, "/home/ana"), "/home/ana/Videos");
  EXPECT_EQ(VideosDirFromUserDirs("XDG_VIDEOS_DIR=\"/srv/films\"\n", "/home/ana"), "/srv/films");
  EXPECT_EQ(VideosDirFromUserDirs("XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/ana"), "");

  const std::string home = fixtures::ScratchDir("user_folders");
  const std::string config = home + "/config";
  std::filesystem::create_directories(config);
  std::ofstream(config + "/user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Vidéos\"\n";
  // The environment is changed for the whole process, so it points at the scratch folder from here
  // on.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(DefaultOutputFolder(), home);  // named, but not there
  std::filesystem::create_directories(home + "/Vidéos");
  EXPECT_EQ(DefaultOutputFolder(), home + "/Vidéos");
}

TEST(MediaFiles, FoldersGiveTheirMediaFilesInNameOrder) {
  const std::string dir = fixtures::ScratchDir("expand_folders");
  for (const char* name : {"b.MP4", "a.mkv", "notes.txt", "sub/c.webm", "sub/deeper/d.flac", "sub/cover.jpg"}) {
    std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
    std::ofstream(dir + "/" + name) << "x";
  }
  std::filesystem::create_directory_symlink(dir, dir + "/sub/loop");  // a link back up is not followed
  // A file named directly is kept even though avi is not in the list. Folders are searched
  // recursively, matching extensions regardless of case.
  const TExpandedPaths expanded = ExpandFolders({"/named/file.avi", dir}, {"mp4", "mkv", "webm", "flac"});
  std::vector<std::string> paths;
  // Files found in a folder have the folder prefix cut off so that the list can be compared.
  for (const TFileToAdd& file : expanded.Files) paths.push_back(file.Path.substr(file.FromFolder ? dir.size() : 0));
  EXPECT_EQ(paths, (std::vector<std::string>{"/named/file.avi", "/a.mkv", "/b.MP4", "/sub/c.webm", "/sub/deeper/d.flac"}));
  EXPECT_FALSE(expanded.Files[0].FromFolder);
  EXPECT_TRUE(expanded.Files[1].FromFolder);
  std::vector<std::string> subfolders;
  for (const TFileToAdd& file : expanded.Files) subfolders.push_back(file.Subfolder);
  EXPECT_EQ(subfolders, (std::vector<std::string>{"", "", "", "sub", "sub/deeper"}));
  // notes.txt and cover.jpg are the two files found in folders that do not match.
  EXPECT_EQ(expanded.IgnoredInFolders, 2);
  EXPECT_EQ(ExtensionPatterns({"avi", "mkv"}), "*.avi *.mkv");
}

TEST(MediaFiles, ReadableExtensionsComeFromTheDemuxers) {
  // The libraries must be ready before their demuxers can be listed.
  fixtures::EnsureLibraries();
  const std::set<std::string> extensions = ReadableExtensions();
  for (const char* ext : {"mkv", "webm", "ts", "m2ts", "m4v", "flac", "opus", "mxf", "nut", "y4m", "wv"})
    EXPECT_TRUE(extensions.count(ext)) << ext;
  for (const char* ext : {"txt", "srt", "vtt", "png", "m3u8", "yuv"}) EXPECT_FALSE(extensions.count(ext)) << ext;
}

TEST(ColourContrast, FollowsTheGuidelinesFormula) {
  // Black on white gives the ratio's maximum of 21, equal colours give 1, and a colour not in
  // #rrggbb form throws.
  EXPECT_NEAR(ContrastRatio("#000000", "#ffffff"), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio("#777777", "#ffffff"), 4.48, 0.01);
  EXPECT_NEAR(ContrastRatio("#ffffff", "#ffffff"), 1.0, 1e-9);
  EXPECT_THROW(ContrastRatio("white", "#000000"), std::invalid_argument);
}

TEST(FormatClock, ReadsAsPeopleReadPlayTimes) {
  const std::pair<long long, const char*> cases[] = {
      {-5, "0:00"}, {0, "0:00"}, {12999, "0:12"}, {90000, "1:30"}, {3723000, "1:02:03"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(FormatClock(ms), text);
}

}  // namespace
}  // namespace strella::app

namespace strella::app {
namespace {

TEST(AccessKeys, EachCaptionGetsAKeyOfItsOwnWordStartsFirst) {
  struct Case {
    const char* what;
    std::vector<std::string> captions;
    std::string taken;
    std::vector<std::string> marked;
  };
  // A word's first letter is tried first ("Add Folder..." gets F once A is taken). Letters in
  // taken, or already marked with &, are skipped. A caption with no free letter is left unmarked,
  // and && stands for a plain ampersand.
  const Case cases[] = {
      {"word starts", {"Add Video...", "Add Folder...", "Exit"}, "", {"&Add Video...", "Add &Folder...", "&Exit"}},
      {"a kept key is left to its caption", {"Clear List", "&Check All"}, "", {"Clear &List", "&Check All"}},
      {"keys taken elsewhere", {" Stop", " Convert Now"}, "sc", {" S&top", " Convert &Now"}},
      {"no letter left", {"...", "ab"}, "ab", {"...", "ab"}},
      {"a plain ampersand is no key", {"Rock && Roll"}, "", {"&Rock && Roll"}},
  };
  for (const Case& c : cases) EXPECT_EQ(WithAccessKeys(c.captions, c.taken), c.marked) << c.what;
  // The key is returned in lower case, or 0 when the caption has none.
  EXPECT_EQ(AccessKey("Add &Folder"), 'f');
  EXPECT_EQ(AccessKey("Rock && Roll"), 0);
}

}  // namespace
}  // namespace strella::app
