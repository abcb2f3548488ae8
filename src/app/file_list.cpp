/*
 * Keeps the batch's rows and builds them from media probes. A worker thread refuses inputs that
 * are not regular files, probes the rest and posts each row through a main-thread mailbox, where
 * the row is formatted and appended, so rows_ changes only on the main thread. Every mutator but
 * SetQuality reports through Changed, with a row index or -1 for the whole list. Helpers turn
 * probe results into column texts and back, order rows by a column's value, drop files already
 * listed, and join the open dialog's filter string.
 */
#include "app/file_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <set>
#include <cmath>
#include <iterator>

#include "app/batch_summary.h"
#include "app/text_utils.h"
#include "media/logger.h"
#include "media/main_thread.h"
#include "media/text_helpers.h"
#include "media/probe.h"
#include "media/text_helpers.h"

namespace strella::app {

namespace {

// The stream's base rate where its average agrees (a steady rate, kept
// exactly: the average of a short clip wobbles); the average where they part
// (pictures at irregular times), or where the base rate is a fine clock.
void ChooseSourceRate(const media::TVideoStreamInfo& video, TProbeResult& result) {
  const bool realKnown = video.FrameRateNum > 0 && video.FrameRateDen > 0;
  const bool averageKnown = video.AverageFrameRateNum > 0 && video.AverageFrameRateDen > 0;
  const double real = realKnown ? double(video.FrameRateNum) / video.FrameRateDen : 0;
  const double average = averageKnown ? double(video.AverageFrameRateNum) / video.AverageFrameRateDen : 0;
  // Example: a base rate of 30/1 with an average of 29.5 differs by 0.5, within 5% of 30 (1.5), so
  // 30/1 is kept. A base of 1000/1 with an average of 24 differs far more, so 24 is taken and
  // VariableFrameRate is set because a base rate was known. With neither rate known, the result
  // keeps its defaults.
  if (realKnown && (!averageKnown || std::fabs(average - real) <= 0.05 * real)) {
    result.FrameRateNum = video.FrameRateNum;
    result.FrameRateDen = video.FrameRateDen;
  } else if (averageKnown) {
    result.FrameRateNum = video.AverageFrameRateNum;
    result.FrameRateDen = video.AverageFrameRateDen;
    result.VariableFrameRate = realKnown;
  }
}

// A millisecond clock reads as 1000 pictures a second; no video is that fast.
bool PlausibleRate(int num, int den) { return num > 0 && den > 0 && num <= 240 * den; }

int64_t FileSizeOf(const std::string& fileName) {
  struct stat info {};
  // Returns -1 when stat fails, the same value TProbeResult uses for an unknown size.
  return ::stat(fileName.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

class TMediaProbe : public TFileProbe {
 public:
  bool Probe(const std::string& AFileName, TProbeResult& AResult) override {
    // On a load failure only Error is filled; the caller gets false and the rest of AResult stays
    // as it was.
    if (!probe_.LoadFile(AFileName)) {
      AResult.Error = probe_.LastErrMsg();
      return false;
    }
    AResult.VideoStreams = probe_.VideoStreamCount();
    AResult.AudioStreams = probe_.AudioStreamCount();
    AResult.SubtitleStreams = probe_.SubtitleStreamCount();
    AResult.FileSizeBytes = FileSizeOf(AFileName);
    AResult.Tracks = probe_.Tracks();
    media::TVideoStreamInfo video;
    // HasVideo needs both a video stream and its info; without them, size, aspect and rate stay at
    // their defaults.
    AResult.HasVideo = probe_.VideoStreamCount() > 0 && probe_.GetVideoStreamInfo(video);
    if (AResult.HasVideo) {
      AResult.Width = video.Width;
      AResult.Height = video.Height;
      AResult.CoverArt = video.AttachedPicture;
      AResult.SampleAspectNum = video.SampleAspectNum;
      AResult.SampleAspectDen = video.SampleAspectDen;
      ChooseSourceRate(video, AResult);
      // A rate above 240 a second, or one still unknown, is measured from the first video stream
      // instead, overwriting the chosen one.
      if (!PlausibleRate(AResult.FrameRateNum, AResult.FrameRateDen))
        probe_.MeasureFrameRate(probe_.FirstVideoStream(), AResult.FrameRateNum, AResult.FrameRateDen);
    }
    media::TFileStreamInfo file;
    AResult.DurationUS = probe_.GetFileStreamInfo(file) ? file.Duration : -1;
    // The file is closed before returning, so the same probe_ can load the next file of the run.
    probe_.CloseFile();
    return true;
  }

 private:
  media::TAVProbe probe_;
};

}  // namespace

const std::array<TFileFilter, 23> kOpenDialogFilters = {{
    {"All Supported Files",
     "*.avi;*.mpeg;*.mpg;*.mpa;*.m1v;*.mv2;*.wma;*.wmv;*.asf;*.asx;*.mov; *.qt;*.3gp;*.3g2;*.mp3;*.mp2;*.ogg;"
     "*.aac;*.mp4;*.m4a;*.rm;*.rmvb;*.ram;*.ra;*.vob; *.dat;*.cda;*.dv; *.dif;*.wav; *.au; *.aiff;*.mjpg; "
     "*.mjpeg;*.ac3; *.gif; *.swf; *.flv"},
    {"3GPP Files (*.3gp)", "*.3gp"},
    {"3GPP2 Files (*.3g2)", "*.3g2"},
    {"AAC Files (*.aac)", "*.aac"},
    {"AC3 Files (*.ac3)", "*.ac3"},
    {"AVI Files (*.avi)", "*.avi"},
    {"DV Video Files (*.dv, *.dif)", "*.dv;*.dif"},
    {"DVD VOB Files (*.vob)", "*.vob"},
    {"GIF Animated Files (*.gif)", "*.gif"},
    {"Macromedia Flash Files (*.flv, *.swf)", "*.flv; *.swf"},
    {"Monkey Audio Files (*.ape, *.cue)", "*.ape;*.cue"},
    {"MJpeg Video Files (*.mjpg, *.mjpeg)", "*.mjpg; *.mjpeg"},
    {"MP2 Files (*.mp2)", "*.mp2"},
    {"MP3 Files (*.mp3)", "*.mp3"},
    {"MPEG Files (*.mpeg, *.mpg, *.mpa, *.m1v, *.mv2)", "*.mpeg;*.mpg;*.mpa;*.m1v;*.mv2"},
    {"MPEG-4 Files (*.mp4)", "*.mp4"},
    {"MPEG-4 Audio Files (*.m4a, *.mp4)", "*.m4a; *.mp4"},
    {"Ogg Vorbis Files (*.ogg)", "*.ogg"},
    {"RealMedia Files (*.rm, *.rmvb, *.ram, *.ra)", "*.rm; *.rmvb; *.ram; *.ra"},
    {"QuickTime Files (*.mov, *.qt)", "*.mov; *.qt"},
    {"VCD DAT Files (*.dat)", "*.dat"},
    {"WAV Files (*.wav, *.au, *.aiff)", "*.wav; *.au; *.aiff"},
    {"Windows Media Files(*.wma, *.wmv, *.asf, *.asx)", "*.wma;*.wmv;*.asf;*.asx"},
}};

std::string OpenDialogFilter() {
  std::string filter;
  // Each entry adds its description, a bar, its patterns and a bar, so the result ends with a bar.
  for (const TFileFilter& entry : kOpenDialogFilters) filter += std::string(entry.Description) + "|" + entry.Patterns + "|";
  return filter;
}

std::string InputRefusal(const std::string& AFileName) {
  struct stat info {};
  // A failed stat returns empty, which leaves a missing file to the probe. stat follows links, so
  // a link to a regular file passes.
  if (::stat(AFileName.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return {};
  if (S_ISFIFO(info.st_mode)) return "is a named pipe";
  if (S_ISDIR(info.st_mode)) return "is a folder";
  if (S_ISSOCK(info.st_mode)) return "is a socket";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "is a device";
  return "is not a regular file";
}

std::unique_ptr<TFileProbe> CreateMediaProbe() { return std::make_unique<TMediaProbe>(); }

int64_t MeasureMediaDurationUS(const std::string& AFileName) {
  media::TAVProbe probe;
  // Returns -1 when the file cannot be loaded; otherwise it returns whatever the probe's full read
  // measures.
  return probe.LoadFile(AFileName) ? probe.MeasureDurationUS() : -1;
}

std::string FormatHMS(char ASeparator, double ASeconds) {
  // Minutes are truncated and the remaining seconds rounded half to even. Example: 3725.6 s gives
  // 62 minutes and 5.6 s rounded to 6, shown as 01:02:06. Hours are minutes / 60 and may run past
  // two digits.
  const auto minutes = static_cast<long long>(std::trunc(ASeconds / 60));
  const long long seconds = RoundHalfEven(ASeconds - 60.0 * static_cast<double>(minutes));
  const std::string sep(1, ASeparator);
  return media::Format("%02lld", minutes / 60) + sep + media::Format("%02lld", minutes % 60) + sep +
         media::Format("%02lld", seconds);
}

namespace {

// The file's identity: its device and inode when it can be looked at, else its normalised path.
std::string FileIdentity(const std::string& APath) {
  // Device and inode make two spellings of one path, or two hard links to one file, compare equal.
  // A path that cannot be stat'ed falls back to lexical normalisation, so a/./b.mp4 and a/b.mp4
  // still match.
  struct stat info {};
  if (::stat(APath.c_str(), &info) == 0)
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  return std::filesystem::path(APath).lexically_normal().string();
}

}  // namespace

int DropListedFiles(std::vector<TFileToAdd>& AFiles, const TFileList& AList) {
  std::set<std::string> seen;
  for (const TFileRow& row : AList.Rows()) seen.insert(FileIdentity(row.Caption));
  const size_t before = AFiles.size();
  // set::insert reports false for an identity already seen. A file already listed is therefore
  // erased, and so is every repeat after its first mention in AFiles, while that first mention
  // stays.
  std::erase_if(AFiles, [&](const TFileToAdd& file) { return !seen.insert(FileIdentity(file.Path)).second; });
  return static_cast<int>(before - AFiles.size());
}

std::string ReasonFirst(const std::string& AMessage, const std::string& AFileName) {
  const std::string prefix = AFileName + ": ";
  // Example: AMessage "/v/a.mp4: no video" with AFileName "/v/a.mp4" gives "no video — a.mp4". An
  // empty file name, or a message not starting with the path plus ": ", is returned unchanged.
  if (AFileName.empty() || AMessage.compare(0, prefix.size(), prefix) != 0) return AMessage;
  return AMessage.substr(prefix.size()) + " \u2014 " + media::ExtractFileName(AFileName);
}

std::string FrameSizeText(const TProbeResult& AProbe) {
  // Returns a single blank rather than an empty string when there is no video.
  return AProbe.HasVideo ? media::Format("%dx%d", AProbe.Width, AProbe.Height) : " ";
}

std::string ColumnText(const TFileRow& ARow, TFileColumn AColumn) {
  // Every column but Progress returns its stored text; Progress is built from Status and Percent.
  if (AColumn != fcProgress) return ARow.Columns[AColumn];
  if (ARow.Status == TRowStatus::Converting) return std::to_string(ARow.Percent) + "%";
  return RowStatusText(ARow.Status);
}

TProbeResult ProbeFromColumns(const std::array<std::string, 6>& AColumns) {
  TProbeResult probe;
  // Example: "1920x1080" splits into two whole numbers and sets HasVideo with a width of 1920 and
  // a height of 1080. The blank shown for a row without video yields one part, so HasVideo stays
  // false.
  const std::vector<std::string> size = SplitText(AColumns[fcSize], 'x');
  const auto width = size.size() == 2 ? ParseWhole(size[0]) : std::nullopt;
  const auto height = size.size() == 2 ? ParseWhole(size[1]) : std::nullopt;
  // Both sides must be positive and fit an int before they are narrowed.
  if (width && height && *width > 0 && *height > 0 && *width <= INT_MAX && *height <= INT_MAX) {
    probe.HasVideo = true;
    probe.Width = static_cast<int>(*width);
    probe.Height = static_cast<int>(*height);
  }
  // Example: "00:01:30" parses to 90000 ms, stored as 90000000 us. "Unknown" does not parse and
  // leaves DurationUS at -1.
  if (const auto ms = ParseHMS(AColumns[fcDuration])) probe.DurationUS = *ms * 1000;
  return probe;
}

TFileRow MakeFileRow(const std::string& AFileName, bool AOpened, const TProbeResult& AProbe,
                     const std::string& AFormatKey) {
  TFileRow row;
  row.Caption = AFileName;
  row.Probe = AProbe;
  // An unreadable file gets only its caption, status and the probe's error; its columns stay
  // empty.
  if (!AOpened) {
    row.Status = TRowStatus::Unreadable;
    row.Message = AProbe.Error;
    return row;
  }
  row.Columns[fcSize] = FrameSizeText(AProbe);
  // Whole seconds, the fraction dropped; an unknown duration (-1 us) reads 00:00:00.
  const auto seconds = static_cast<double>(AProbe.DurationUS / 1000000);
  std::string duration = FormatHMS(':', seconds);
  // A duration at least a whole second below zero formats with a minus sign, so it shows as
  // Unknown instead.
  if (Contains(duration, "-")) duration = "Unknown";
  row.Columns[fcDuration] = duration;
  row.Columns[fcOutput] = AFormatKey;
  return row;
}

TFileList::~TFileList() {
  // Setting cancelled_ makes the worker stop at its next file. The join must follow, since
  // destroying a std::thread that is still joinable ends the program.
  mailbox_.Close();
  cancelled_ = true;
  WaitForAdding();
}

void TFileList::Changed(int AIndex) {
  if (OnChanged) OnChanged(AIndex);
}

void TFileList::Append(TFileRow ARow) {
  rows_.push_back(std::move(ARow));
  Changed(Count() - 1);
}

void TFileList::AppendRows(std::vector<TFileRow> ARows) {
  if (ARows.empty()) return;
  rows_.insert(rows_.end(), std::make_move_iterator(ARows.begin()), std::make_move_iterator(ARows.end()));
  // Passing -1 tells the listener that the whole list changed rather than one row.
  Changed(-1);
}

void TFileList::Remove(int AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return;
  rows_.erase(rows_.begin() + AIndex);
  Changed(-1);
}

void TFileList::Clear() {
  rows_.clear();
  Changed(-1);
}

std::vector<TFileRow> TFileList::TakeRows() {
  // A moved-from vector is only valid, not guaranteed empty, so it is cleared explicitly.
  std::vector<TFileRow> taken = std::move(rows_);
  rows_.clear();
  Changed(-1);
  return taken;
}

void TFileList::PutBackRows(std::vector<TFileRow> ARows) {
  std::set<std::string> listed;
  // Rows listed since the take-out are appended after the returned ones unless their caption is
  // among them; matching is by caption text. Example: taken [a, b] with the list now [b, c] gives
  // [a, b, c], keeping the taken b.
  for (const TFileRow& row : ARows) listed.insert(row.Caption);
  for (TFileRow& row : rows_)
    if (!listed.count(row.Caption)) ARows.push_back(std::move(row));
  rows_ = std::move(ARows);
  Changed(-1);
}

namespace {

// A column's value to order by: numbers where the column shows one, else its text.
struct TSortValue {
  double number = 0;
  std::string text;
  bool operator<(const TSortValue& other) const {
    // Numbers are compared first, and text only when the numbers are equal. Numeric columns leave
    // the text empty and the text columns leave the number at 0, so each column orders by one of
    // the two.
    return number != other.number ? number < other.number : text < other.text;
  }
};

TSortValue SortValue(const TFileRow& row, std::optional<TFileColumn> column) {
  // Without a column, rows order by file name. The full path follows a newline, breaking ties
  // between equal names in different folders.
  if (!column) return {0, media::ExtractFileName(row.Caption) + "\n" + row.Caption};
  switch (*column) {
    case fcSize:
      return {double(row.Probe.Width) * row.Probe.Height, {}};
    case fcDuration:
      return {double(row.Probe.DurationUS), {}};
    case fcTimeRemaining: {
      const std::optional<int64_t> left = ParseHMS(row.Columns[fcTimeRemaining]);
      // An unparsable remaining time or frame count sorts as -1, before every parsed value.
      return {left ? double(*left) : -1.0, {}};
    }
    case fcFrames: {
      const std::optional<long long> frames = ParseWhole(row.Columns[fcFrames]);
      return {frames ? double(*frames) : -1.0, {}};
    }
    case fcProgress:
      // Status times 1000 plus a percentage of at most 100 keeps status the main key: every row of
      // a higher status value sorts after every row of a lower one.
      return {double(static_cast<int>(row.Status)) * 1000 + row.Percent, {}};
    case fcOutput:
      break;
  }
  return {0, row.Columns[fcOutput]};
}

}  // namespace

void TFileList::SortRows(std::optional<TFileColumn> AColumn, bool AAscending) {
  // stable_sort keeps equal rows in their order. The descending branch swaps the operands instead
  // of negating the result, so ties stay unordered and keep their order there too.
  std::stable_sort(rows_.begin(), rows_.end(), [&](const TFileRow& a, const TFileRow& b) {
    return AAscending ? SortValue(a, AColumn) < SortValue(b, AColumn) : SortValue(b, AColumn) < SortValue(a, AColumn);
  });
  Changed(-1);
}

void TFileList::SetChecked(int AIndex, bool AChecked) {
  // Unlike the other setters, an index out of range here throws std::out_of_range from at()
  // instead of being ignored.
  rows_.at(static_cast<size_t>(AIndex)).Checked = AChecked;
  Changed(AIndex);
}

void TFileList::CheckAll(bool AChecked) {
  for (TFileRow& row : rows_) row.Checked = AChecked;
  Changed(-1);
}

void TFileList::SetColumn(int AIndex, TFileColumn AColumn, const std::string& AText) {
  if (AIndex < 0 || AIndex >= Count()) return;
  rows_[static_cast<size_t>(AIndex)].Columns[AColumn] = AText;
  Changed(AIndex);
}

void TFileList::SetStatus(int AIndex, TRowStatus AStatus) {
  if (AIndex < 0 || AIndex >= Count()) return;
  rows_[static_cast<size_t>(AIndex)].Status = AStatus;
  Changed(AIndex);
}

void TFileList::SetProgress(int AIndex, int APercent) {
  if (AIndex < 0 || AIndex >= Count()) return;
  TFileRow& row = rows_[static_cast<size_t>(AIndex)];
  row.Status = TRowStatus::Converting;
  // Example: 130 becomes 100 and -5 becomes 0; the status turns to Converting whatever it was
  // before.
  row.Percent = std::clamp(APercent, 0, 100);
  Changed(AIndex);
}

void TFileList::SetResult(int AIndex, const std::string& AOutputFile, const std::string& AMessage) {
  if (AIndex < 0 || AIndex >= Count()) return;
  rows_[static_cast<size_t>(AIndex)].OutputFile = AOutputFile;
  rows_[static_cast<size_t>(AIndex)].Message = AMessage;
  Changed(AIndex);
}

void TFileList::SetQuality(int AIndex, std::optional<encoder::TQualityResult> AQuality) {
  if (AIndex < 0 || AIndex >= Count()) return;
  rows_[static_cast<size_t>(AIndex)].Quality = std::move(AQuality);
}

void TFileList::SetVerified(int AIndex, std::optional<engine::TVerifiedOutput> AVerified) {
  if (AIndex < 0 || AIndex >= Count()) return;
  rows_[static_cast<size_t>(AIndex)].Verified = std::move(AVerified);
  Changed(AIndex);
}

constexpr size_t kMaxNotes = 20;

void TFileList::AddNote(int AIndex, const std::string& ANote) {
  if (AIndex < 0 || AIndex >= Count()) return;
  std::vector<std::string>& notes = rows_[static_cast<size_t>(AIndex)].Notes;
  // A duplicate text is dropped. Twenty notes are kept; the next call stores "(more in the log)"
  // instead of its text, and once the row holds 21 entries further notes are ignored.
  if (std::find(notes.begin(), notes.end(), ANote) != notes.end() || notes.size() > kMaxNotes) return;
  // A damaged file can warn on every packet: the row keeps the first few, the log keeps all.
  notes.push_back(notes.size() == kMaxNotes ? "(more in the log)" : ANote);
  Changed(AIndex);
}

void TFileList::ClearNotes(int AIndex) {
  // Nothing is reported when the row has no notes to clear.
  if (AIndex < 0 || AIndex >= Count() || rows_[static_cast<size_t>(AIndex)].Notes.empty()) return;
  rows_[static_cast<size_t>(AIndex)].Notes.clear();
  Changed(AIndex);
}

void TFileList::ClearColumns(std::initializer_list<TFileColumn> AColumns,
                             const std::function<bool(const TFileRow&)>& AWhich) {
  for (TFileRow& row : rows_) {
    if (AWhich && !AWhich(row)) continue;
    for (TFileColumn column : AColumns) {
      row.Columns[column].clear();
      // Clearing Progress resets the status, since that column shows the status. An Unreadable row
      // keeps its status, so the file still shows as unreadable.
      if (column == fcProgress && row.Status != TRowStatus::Unreadable) row.Status = TRowStatus::Waiting;
    }
  }
  Changed(-1);
}

void TFileList::SetOutputColumn(const std::string& AFormatKey) {
  for (TFileRow& row : rows_) row.Columns[fcOutput] = AFormatKey;
  Changed(-1);
}

bool TFileList::AnyChecked() const {
  for (const TFileRow& row : rows_) {
    if (row.Checked) return true;
  }
  return false;
}

void TFileList::Select(int AIndex, bool ABusy) {
  // The selection is ignored while busy; otherwise PreviewFile follows the selected row's caption.
  if (ABusy || AIndex < 0 || AIndex >= Count()) return;
  SelectedRow = AIndex;
  PreviewFile = Row(AIndex).Caption;
}

bool TFileList::AddFiles(std::vector<std::string> AFiles, std::unique_ptr<TFileProbe> AProbe,
                         std::function<std::string()> AFormatKey) {
  std::vector<TFileToAdd> files;
  // Each name becomes an entry with only its path set.
  for (std::string& file : AFiles) files.push_back({std::move(file)});
  return AddFiles(std::move(files), std::move(AProbe), std::move(AFormatKey));
}

bool TFileList::AddFiles(std::vector<TFileToAdd> AFiles, std::unique_ptr<TFileProbe> AProbe,
                         std::function<std::string()> AFormatKey) {
  // adding_ is cleared on the main thread only by the run's final notice, so a second call during
  // a run returns false.
  if (adding_) return false;
  WaitForAdding();  // the last run's worker may not have ended yet
  adding_ = true;
  // Assigning to a std::thread that is still joinable would end the program, which is why the join
  // comes first. The worker takes the files, probe and format key by move.
  worker_ = std::thread(&TFileList::RunAddFiles, this, std::move(AFiles), std::move(AProbe), std::move(AFormatKey));
  return true;
}

// Each probed file becomes a row on the main thread, in order; the worker
// never waits for it. Adding ends when the last notice has been handled there.
void TFileList::RunAddFiles(std::vector<TFileToAdd> files, std::unique_ptr<TFileProbe> probe,
                            std::function<std::string()> formatKey) {
  int added = 0, skipped = 0;
  // The tag marks this thread's log lines, including the libraries' complaints, as belonging to no
  // row.
  const media::TThreadLogTag tag(kAddingFilesLogTag);
  try {
    for (const TFileToAdd& file : files) {
      // Cancellation is checked once per file, so a probe already running finishes first. A
      // cancelled run returns without posting the final notice.
      if (cancelled_) return;
      TProbeResult result;
      // Refused before the probe: reading a named pipe or a device could block for ever.
      const std::string refusal = InputRefusal(file.Path);
      // A refused file is never probed; opened is false for it, as for a failed probe.
      const bool opened = refusal.empty() && probe->Probe(file.Path, result);
      // An unreadable file found in a folder is only logged and counted as skipped. One named
      // directly is still listed, as an Unreadable row.
      if (!opened && file.FromFolder) {
        ++skipped;
        media::Log(this, media::llInfo, "Skipped " + file.Path + ": " + (refusal.empty() ? result.Error : refusal));
        continue;
      }
      ++added;
      if (!opened)
        media::Log(this, media::llError, "Cannot read " + file.Path + ": " + (refusal.empty() ? result.Error : refusal));
      // The closure copies path, subfolder, result and format key because it runs later on the
      // main thread, after this iteration's locals are gone. The format key is asked there, at
      // that moment.
      mailbox_.Post([this, path = file.Path, subfolder = file.Subfolder, opened, result, refusal, formatKey] {
        TFileRow row = MakeFileRow(path, opened, result, formatKey ? formatKey() : "");
        row.OutputSubfolder = subfolder;
        // The refusal is kept with the path in front, the form that ReasonFirst can turn round.
        if (!refusal.empty()) row.Message = path + ": " + refusal;
        Append(std::move(row));
      });
    }
  } catch (const std::exception& error) {
    // An error ends the run early; the remaining files are skipped.
    media::Log(this, media::llError, std::string("Adding files stopped: ") + error.what());
  }
  // Posted after the loop whether it ended normally or threw, so it follows every row posted
  // before it.
  mailbox_.Post([this, added, skipped] {
    adding_ = false;
    if (OnAddingFinished) OnAddingFinished(added, skipped);
  });
}

void TFileList::WaitForAdding() {
  // The joinable check avoids joining when no worker was started or it was already joined, which
  // would throw.
  if (worker_.joinable()) worker_.join();
}

}  // namespace strella::app
