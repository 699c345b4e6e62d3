#include "testkit/agent/org/mode.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace vorq::testkit::org {

Mode ParseMode(const std::string& words) {
  static const std::map<std::string, Mode::Kind> kWords = {
      {"ok", Mode::kOk},
      {"500", Mode::k500},
      {"html", Mode::kHtml},
      {"slow", Mode::kSlow},
      {"close", Mode::kClose},
      {"nomarker", Mode::kNoMarker},
      {"types", Mode::kWrongTypes},
      {"nosuccess", Mode::kNoSuccess},
  };
  Mode mode;
  std::istringstream in(words);
  std::string word;
  if (!(in >> word)) {
    mode.text = "ok";
    return mode;
  }
  mode.text = word;
  if (const auto it = kWords.find(word); it != kWords.end()) mode.kind = it->second;
  if (int seconds = 0; mode.kind == Mode::kSlow && in >> seconds && seconds >= 0) {
    mode.seconds = seconds;
    mode.text += " " + std::to_string(seconds);
  }
  return mode;
}

Mode ReadMode(const std::string& path) {
  if (path.empty()) return ParseMode("");
  std::ifstream in(path);
  return ParseMode(std::string(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace vorq::testkit::org
