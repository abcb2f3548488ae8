// Whether a stream whose container does not say how its pictures were shot
// holds fields woven into whole pictures: judged once, before a conversion,
// by the libraries' interlace detector on the first pictures, so that only
// such streams pay for deinterlacing every picture.
#pragma once

#include <string>

namespace strella::media {

enum class TWovenFields {
  None,         // progressive, unreadable, or the decoder marks its interlaced pictures itself
  TopFirst,     // unmarked pictures of two fields, the top one first
  BottomFirst,  // the same, the bottom field first
};

TWovenFields JudgeWovenFields(const std::string& AFileName, int AStreamIndex);

}  // namespace strella::media
