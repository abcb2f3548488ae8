/*
 * Picks one of N parts of a batch's files for this process and writes the batch's report as one
 * JSON object per line. SelectShard makes each path absolute, sorts the paths and drops
 * duplicates. Processes that see the same files and sizes but have different K/N values therefore
 * get parts that do not overlap and together cover the list. A part is made either by taking every
 * N-th path or by greedy size balancing. WriteReportFile vets the target with ReportFileProblem,
 * then writes a temporary file in the same folder, fsyncs it and renames it over the target, so
 * the report appears whole or not at all.
 */
#include "cli/cli_farm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/text_utils.h"

namespace strella::cli {

namespace fs = std::filesystem;

// Only "K/N" with 1 <= K <= N passes: "2/3" gives {2, 3}, while "0/3", "4/3" and "3" (no slash)
// give nullopt.
std::optional<TShard> ParseShard(const std::string& AText) {
  const size_t slash = AText.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto index = app::ParseWhole(AText.substr(0, slash));
  const auto count = app::ParseWhole(AText.substr(slash + 1));
  if (!index || !count || *count < 1 || *index < 1 || *index > *count) return std::nullopt;
  return TShard{static_cast<int>(*index), static_cast<int>(*count)};
}

namespace {

// The path is made absolute and normalised without following links, so /home/x with "a/../b.mp4"
// gives /home/x/b.mp4. If the absolute form cannot be made, the path as given is normalised
// instead.
std::string FullPath(const std::string& file) {
  std::error_code error;
  const fs::path absolute = fs::absolute(file, error);
  return (error ? fs::path(file) : absolute).lexically_normal().string();
}

}  // namespace

namespace {

// stat follows links; a file that cannot be stat'ed counts as 0 bytes in the balancing.
int64_t SizeOf(const std::string& APath) {
  struct stat info {};
  return ::stat(APath.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

// ASorted is in path order, each path once; the part keeps that order.
std::vector<app::TFileToAdd> SizeBalancedPart(const std::vector<app::TFileToAdd>& ASorted, const TShard& AShard) {
  std::vector<std::pair<int64_t, size_t>> bySize;  // size, place in ASorted
  for (size_t i = 0; i < ASorted.size(); ++i) bySize.emplace_back(SizeOf(ASorted[i].Path), i);
  // Largest files come first; stable_sort keeps path order among equal sizes, so every shard
  // process makes the same assignment.
  std::stable_sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<int64_t> load(static_cast<size_t>(AShard.Count), 0);
  std::vector<bool> ours(ASorted.size(), false);
  for (const auto& [size, place] : bySize) {
    // min_element returns the first of equal loads, so ties go to the lowest shard. Sizes 5, 4, 3,
    // 3 over two shards: 5 goes to shard 1 [5,0], 4 to shard 2 [5,4], 3 to shard 2 [5,7], then 3
    // to shard 1 [8,7].
    const size_t lightest = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    load[lightest] += size;
    // Every file is assigned to exactly one shard; only the marks for this process's shard are
    // kept.
    ours[place] = lightest == static_cast<size_t>(AShard.Index - 1);
  }
  // The part is collected in ASorted's order, not by size, so the shard is converted in path
  // order.
  std::vector<app::TFileToAdd> part;
  for (size_t i = 0; i < ASorted.size(); ++i)
    if (ours[i]) part.push_back(ASorted[i]);
  return part;
}

}  // namespace

// The paths in the returned part are the absolute, normalised forms, not the paths as given.
std::vector<app::TFileToAdd> SelectShard(const std::vector<app::TFileToAdd>& AFiles, const TShard& AShard) {
  std::vector<app::TFileToAdd> sorted = AFiles;
  for (app::TFileToAdd& file : sorted) file.Path = FullPath(file.Path);
  const auto byPath = [](const app::TFileToAdd& a, const app::TFileToAdd& b) { return a.Path < b.Path; };
  std::stable_sort(sorted.begin(), sorted.end(), byPath);
  const auto samePath = [](const app::TFileToAdd& a, const app::TFileToAdd& b) { return a.Path == b.Path; };
  // After the stable sort, unique keeps the first of each run of equal paths, which is the
  // earliest one in AFiles.
  sorted.erase(std::unique(sorted.begin(), sorted.end(), samePath), sorted.end());
  if (AShard.BySize) return SizeBalancedPart(sorted, AShard);
  std::vector<app::TFileToAdd> part;
  // With 7 files and shard 2/3, the zero-based indices taken are 1 and 4. An index past the file
  // count gives an empty part.
  for (size_t i = static_cast<size_t>(AShard.Index - 1); i < sorted.size(); i += static_cast<size_t>(AShard.Count))
    part.push_back(sorted[i]);
  return part;
}

namespace {

const char* KindText(media::TTrackKind kind, bool attachedPicture) {
  // An attached picture is reported as "cover" whatever its track kind; any kind other than the
  // three named becomes "data".
  if (attachedPicture) return "cover";
  switch (kind) {
    case media::TTrackKind::Video: return "video";
    case media::TTrackKind::Audio: return "audio";
    case media::TTrackKind::Subtitle: return "subtitle";
    default: return "data";
  }
}

// Each stream of a verified output: its kind and, when timed, the seconds read back and expected.
nlohmann::json VerifiedStreams(const engine::TVerifiedOutput& verified) {
  nlohmann::json streams = nlohmann::json::array();
  for (const engine::TVerifiedStream& stream : verified.Streams) {
    nlohmann::json item = {{"stream", stream.Index}, {"type", KindText(stream.Kind, stream.AttachedPicture)}};
    if (stream.Timed) {
      // Microseconds are divided by 1e6 to give seconds as a double.
      item["seconds"] = static_cast<double>(stream.MeasuredUS) / 1e6;
      item["expected_seconds"] = static_cast<double>(stream.ExpectedUS) / 1e6;
    }
    streams.push_back(std::move(item));
  }
  return streams;
}

// The status text is chosen in this order: skipped, then unchecked, then the progress column's
// text, then "Not run" when that text is empty.
nlohmann::json RowObject(const app::TFileRow& row, const TRowRun& run) {
  std::string status =
      run.Skipped ? app::RowStatusText(app::TRowStatus::Skipped) : app::ColumnText(row, app::fcProgress);
  if (!run.Skipped && !row.Checked) status = "Unchecked";
  else if (status.empty()) status = "Not run";
  // A skipped row's output is the file that was there already.
  const bool written = run.Skipped || (row.Checked && row.Status == app::TRowStatus::Done);
  struct stat info {};
  // output_size is 0 both when nothing was written and when the output cannot be stat'ed.
  const bool sized = written && ::stat(row.OutputFile.c_str(), &info) == 0;
  nlohmann::json object = {
      {"input", row.Caption},
      {"output", written ? row.OutputFile : std::string()},
      {"status", status},
      {"message", row.Message},
      {"notes", row.Notes},
      {"duration", row.Columns[app::fcDuration]},
      {"output_size", sized ? static_cast<int64_t>(info.st_size) : int64_t{0}},
      {"seconds", run.Seconds},
  };
  // Verification and quality results belong to a conversion made in this run, so a skipped row
  // reports neither, even if the row carries them.
  const bool verified = written && !run.Skipped && row.Verified;
  object["verified"] = verified;
  if (verified) object["stream_durations"] = VerifiedStreams(*row.Verified);
  if (written && !run.Skipped && row.Quality) {
    object["crf"] = row.Quality->CRF;
    object["target_ssim"] = row.Quality->TargetSSIM;
    // ssim becomes JSON null when the search recorded no measured value.
    object["ssim"] = row.Quality->SSIM ? nlohmann::json(*row.Quality->SSIM) : nlohmann::json();
    object["sample_ssim"] = row.Quality->SampleSSIM;
    object["search_seconds"] = row.Quality->SearchSeconds;
    object["crf_trials"] = row.Quality->Trials;
  }
  return object;
}

}  // namespace

// Writes one line per row of AList. A row with no entry in ARuns uses a default-constructed
// TRowRun, and entries beyond the list's count are ignored.
void WriteReport(std::ostream& AOut, const app::TFileList& AList, const std::vector<TRowRun>& ARuns) {
  for (int i = 0; i < AList.Count(); ++i) {
    const TRowRun run = static_cast<size_t>(i) < ARuns.size() ? ARuns[static_cast<size_t>(i)] : TRowRun{};
    // Replacement characters for bytes that are not UTF-8: a file name never stops the report.
    AOut << RowObject(AList.Row(i), run).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
}

namespace {

// When both paths exist, device and inode are compared, so links to one file match. Otherwise the
// normalised absolute paths are compared.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  return FullPath(a) == FullPath(b);
}

// An earlier run's report: empty, or JSON lines.
bool LooksLikeAReport(const std::string& path) {
  // O_NONBLOCK keeps the open and the read from waiting on a FIFO or device at this path.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char first = 0;
  const ssize_t got = ::read(fd, &first, 1);
  ::close(fd);
  // An empty file, or one whose first byte is '{', counts as a report; a failed open or read
  // counts as not a report.
  return got == 0 || (got == 1 && first == '{');
}

std::string SystemReason(int error) { return std::strerror(error); }

// Loops over partial writes and retries on EINTR. A write of 0 bytes ends the loop with failure so
// it cannot spin, and errno is left from the failing call.
bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Syncing the folder makes the rename durable; its failures are ignored because the report is
// already in place.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// Returns empty when AFileName may be written, otherwise the reason. Clashes with the batch's
// inputs and outputs are checked first. A missing file then needs a folder that can be written and
// searched. An existing one must be a regular file that looks like a report, so any other file is
// never replaced.
std::string ReportFileProblem(const std::string& AFileName, const std::vector<std::string>& AInputs,
                              const std::vector<std::string>& AOutputs) {
  const std::string quoted = "--report \"" + AFileName + "\"";
  for (const std::string& input : AInputs)
    if (SameFile(AFileName, input)) return quoted + " is an input of this batch";
  for (const std::string& output : AOutputs)
    if (SameFile(AFileName, output)) return quoted + " is an output of this batch";
  struct stat info {};
  if (::stat(AFileName.c_str(), &info) != 0) {
    // Only a missing file may go on to the folder check; any other stat error, such as a parent
    // that cannot be searched, returns the system's reason.
    if (errno != ENOENT) return quoted + " cannot be used: " + SystemReason(errno);
    const fs::path folder = fs::path(FullPath(AFileName)).parent_path();
    // Creating an entry needs both write and search permission on the folder; errno here is the
    // one access set.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
      return quoted + " cannot be written: " + folder.string() + ": " + SystemReason(errno);
    return {};
  }
  if (!S_ISREG(info.st_mode)) return quoted + " is not a regular file";
  if (!LooksLikeAReport(AFileName)) return quoted + " exists and is not a report; it is left as it is";
  return {};
}

bool WriteReportFile(const std::string& AFileName, const app::TFileList& AList, const std::vector<TRowRun>& ARuns,
                     std::string& AError) {
  // Empty input and output lists are passed here, so only the existence and kind checks apply at
  // this point.
  if (const std::string problem = ReportFileProblem(AFileName, {}, {}); !problem.empty()) {
    AError = problem;
    return false;
  }
  const fs::path final = FullPath(AFileName);
  const std::string folder = final.parent_path().string();
  // The temporary file sits in the target's folder so that rename stays on one file system. The
  // leading dot hides it, and mkostemp replaces XXXXXX.
  std::string temporary = folder + "/." + final.filename().string() + ".report-XXXXXX";
  // mkostemp creates with O_EXCL: a link or a file of that name is never opened.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    AError = "Cannot write the report \"" + AFileName + "\": " + SystemReason(errno);
    return false;
  }
  std::ostringstream text;
  WriteReport(text, AList, ARuns);
  const bool written = WriteAll(fd, text.str()) && ::fsync(fd) == 0;
  // errno is saved before close can change it, so the message gives the write's or fsync's reason.
  const int writeError = errno;
  ::close(fd);
  // On any failure the temporary file is removed, and an earlier report under the final name stays
  // as it was.
  if (!written || ::rename(temporary.c_str(), final.c_str()) != 0) {
    // When writing succeeded, the failure was rename's, and the current errno is its reason.
    AError = "Cannot write the report \"" + AFileName + "\": " + SystemReason(written ? errno : writeError);
    ::unlink(temporary.c_str());
    return false;
  }
  // Only after the rename does syncing the folder record the new name.
  SyncFolder(folder);
  return true;
}

}  // namespace strella::cli
