/*
 * Gives menu captions Alt access keys, each marked by an '&' before its letter. WithAccessKeys
 * first collects every key the captions already carry into the taken letters. It then walks the
 * captions in order, giving each unmarked one the position KeyPosition picks and adding that
 * letter to the taken set. Earlier captions therefore get first pick. For example, with 's' taken,
 * "Save" becomes "S&ave".
 */
#include "app/access_keys.h"

#include <cctype>

namespace strella::app {
namespace {

bool Usable(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Where the key goes: a free word start first, then any free letter; npos for none.
size_t KeyPosition(const std::string& caption, const std::string& taken) {
  auto free = [&](size_t i) { return Usable(caption[i]) && taken.find(Lower(caption[i])) == std::string::npos; };
  for (size_t i = 0; i < caption.size(); ++i)
    if ((i == 0 || caption[i - 1] == ' ') && free(i)) return i;
  for (size_t i = 0; i < caption.size(); ++i)
    if (free(i)) return i;
  return std::string::npos;
}

}  // namespace

char AccessKey(const std::string& ACaption) {
  // Stopping one short of the end means a trailing '&' marks nothing and gives 0.
  for (size_t i = 0; i + 1 < ACaption.size(); ++i) {
    if (ACaption[i] != '&') continue;
    // "A&&B" skips both signs and gives 0.
    if (ACaption[i + 1] == '&') {
      ++i;
      continue;
    }
    return Usable(ACaption[i + 1]) ? Lower(ACaption[i + 1]) : 0;
  }
  return 0;
}

std::vector<std::string> WithAccessKeys(const std::vector<std::string>& ACaptions, std::string ATaken) {
  for (const std::string& caption : ACaptions)
    if (char key = AccessKey(caption)) ATaken += key;
  std::vector<std::string> marked;
  for (const std::string& caption : ACaptions) {
    const size_t at = AccessKey(caption) ? std::string::npos : KeyPosition(caption, ATaken);
    if (at == std::string::npos) {
      marked.push_back(caption);
      continue;
    }
    ATaken += Lower(caption[at]);
    marked.push_back(caption.substr(0, at) + "&" + caption.substr(at));
  }
  return marked;
}

}  // namespace strella::app
