// Alt access keys: each caption of one menu (or of one window's menu bar and
// buttons) gets a letter of its own, marked with '&' before it.
#pragma once

#include <string>
#include <vector>

namespace strella::app {

// The captions with their keys. A caption that has a key keeps it; the others
// take the first free letter that starts a word, else any free letter of
// theirs. Letters in ATaken (lower case) are left to others; a caption with no
// free letter stays as it is. Keys are letters and digits, compared without case.
std::vector<std::string> WithAccessKeys(const std::vector<std::string>& ACaptions, std::string ATaken = {});

// The key of a caption ("&Open" gives 'o'), 0 without one; "&&" is a plain '&'.
char AccessKey(const std::string& ACaption);

}  // namespace strella::app
