// Structural similarity (SSIM) of an encoded picture stream against its
// source: both files decoded, the source brought to the encoded pictures'
// size, and the pairs compared through the libraries' ssim filter. The
// measure a target-quality conversion searches with and reports.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace strella::media {

// Where the encoded pictures stand in their frame and how the source was cut.
struct TSSIMGeometry {
  int CropTop = 0, CropBottom = 0, CropLeft = 0, CropRight = 0;  // taken off the source
  int PadTop = 0, PadBottom = 0, PadLeft = 0, PadRight = 0;      // bands around the encoded picture
  int RateNum = 0, RateDen = 0;  // the encoded pictures' rate when it differs from the source's; 0: the same
};

// The part of the source the encoded file was made from, in microseconds of
// the source's own clock (from its first picture); a length <= 0 runs to the end.
struct TSourceSpan {
  int64_t StartUS = 0;
  int64_t LengthUS = 0;
};

struct TSSIM {
  double All = 0;   // the mean over every compared picture
  int Pictures = 0;
};

// Compares the first video stream of AEncoded with ASpan of the first video
// stream of ASource; nullopt with the reason in AError when a file cannot be
// read or no picture pair could be compared. AStop, when given, is asked now
// and then and ends the measure early (nullopt).
std::optional<TSSIM> MeasureSSIM(const std::string& AEncoded, const std::string& ASource, const TSourceSpan& ASpan,
                                 const TSSIMGeometry& AGeometry, std::string& AError,
                                 const std::function<bool()>& AStop = nullptr);

}  // namespace strella::media
