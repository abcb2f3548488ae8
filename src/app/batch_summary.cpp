/*
 * Builds the batch's end-of-run texts and numbers. CountResults tallies the rows' statuses into
 * TBatchCounts, and BatchEndText or BatchCountsText turns those counts into a sentence.
 * ConvertingText and ParseHMS serve progress display. BatchPercent merges per-file percentages
 * into one overall figure.
 */
#include "app/batch_summary.h"

#include <algorithm>
#include <filesystem>

#include "app/text_utils.h"

namespace strella::app {

TBatchCounts CountResults(const TFileList& AList, const std::function<bool(int ARow)>& ALeftAlone) {
  TBatchCounts counts;
  for (int index = 0; index < AList.Count(); ++index) {
    // Rows the caller leaves alone are not counted at all.
    if (ALeftAlone && ALeftAlone(index)) continue;
    const TFileRow& row = AList.Row(index);
    if (row.Status == TRowStatus::Done) ++counts.Converted;
    if (RowFailed(row.Status)) ++counts.Failed;
    if (row.Status == TRowStatus::Aborted) ++counts.Stopped;
    // Only checked rows still waiting count as not run; unchecked waiting rows are ignored.
    if (row.Checked && row.Status == TRowStatus::Waiting) ++counts.NotRun;
  }
  return counts;
}

std::string BatchEndText(const TBatchCounts& ACounts) {
  // The success text depends only on failures, stops and rows not run, so zero counts overall also
  // give it.
  if (ACounts.Failed == 0 && ACounts.Stopped == 0 && ACounts.NotRun == 0) return "All converting jobs completed.";
  std::string text = std::to_string(ACounts.Converted) + " converted";
  if (ACounts.Failed > 0) text += ", " + std::to_string(ACounts.Failed) + " failed";
  if (ACounts.Stopped > 0) text += ", " + std::to_string(ACounts.Stopped) + " stopped";
  if (ACounts.NotRun > 0) text += ", " + std::to_string(ACounts.NotRun) + " not run";
  return text + ".";
}

std::string BatchCountsText(const TBatchCounts& ACounts) {
  std::string text = std::to_string(ACounts.Converted) + " done";
  if (ACounts.Failed > 0) text += ", " + std::to_string(ACounts.Failed) + " failed";
  if (ACounts.Stopped > 0) text += ", " + std::to_string(ACounts.Stopped) + " stopped";
  if (ACounts.NotRun > 0) text += ", " + std::to_string(ACounts.NotRun) + " not run";
  return text;
}

std::string ConvertingText(int ANumber, int ATotal, const std::string& AFileName) {
  return "Converting " + std::to_string(ANumber) + " of " + std::to_string(ATotal) + ": " +
         std::filesystem::path(AFileName).filename().string();
}

std::optional<int64_t> ParseHMS(const std::string& AText) {
  const std::vector<std::string> parts = SplitText(AText, ':');
  if (parts.size() != 3) return std::nullopt;
  int64_t seconds = 0;
  for (const std::string& part : parts) {
    const std::optional<long long> value = ParseWhole(part);
    // Bounded so that no text, however long its numbers, overflows the sum.
    if (!value || *value < 0 || *value > 1'000'000'000) return std::nullopt;
    // "1:02:03" gives (1*60+2)*60+3 = 3723 seconds, returned as 3723000 ms.
    seconds = seconds * 60 + *value;
  }
  return seconds * 1000;
}

int BatchPercent(const std::vector<TBatchShare>& AShares) {
  if (AShares.empty()) return 0;
  int64_t known = 0, knownCount = 0;
  for (const TBatchShare& share : AShares)
    if (share.DurationMS && *share.DurationMS > 0) known += *share.DurationMS, ++knownCount;
  // A file with no known positive duration weighs the average known duration, or 1 when none is
  // known, so unknown files neither vanish nor dominate.
  const double fallback = knownCount > 0 ? static_cast<double>(known) / static_cast<double>(knownCount) : 1.0;
  double total = 0, done = 0;
  // For example, {60000 ms at 50%} and {unknown at 100%} give fallback 60000, total 120000 and
  // done 90000, so the result is 75.
  for (const TBatchShare& share : AShares) {
    const double weight = share.DurationMS && *share.DurationMS > 0 ? static_cast<double>(*share.DurationMS) : fallback;
    total += weight;
    done += weight * std::clamp(share.Percent, 0, 100) / 100.0;
  }
  // Every weight is positive and the list is not empty here, so total is never zero.
  return std::clamp(static_cast<int>(done * 100 / total), 0, 100);
}

}  // namespace strella::app
