#include "src/config/settings_file.h"

#include <ini.h>

#include <cstring>
#include <set>
#include <string_view>

#include "lib/base/format.h"
#include "src/config/trusted_file.h"

namespace vorq::config {
namespace {

constexpr size_t kMaxFileSize = 64 * 1024;

// Hands inih one line of the file per call, so that the handler knows the line it is
// called for.
struct Reader {
  std::string_view rest;
  const std::string& path;
  SettingsFileContent& out;
  std::set<std::string> seen;
  int line = 0;

  std::string Where() const { return path + ":" + std::to_string(line) + ": "; }
};

char* NextLine(char* str, int num, void* stream) {
  Reader& reader = *static_cast<Reader*>(stream);
  if (reader.rest.empty() || num < 2) return nullptr;
  size_t end = reader.rest.find('\n');
  end = end == std::string_view::npos ? reader.rest.size() : end + 1;
  std::string_view line = reader.rest.substr(0, end);
  reader.rest.remove_prefix(end);
  ++reader.line;
  if (line.size() > static_cast<size_t>(num - 1)) {
    // inih would take the rest for a line of its own; a blank line stands in for it.
    reader.out.problems.push_back(reader.Where() + "line longer than " + std::to_string(num - 2) + " bytes");
    line = "\n";
  }
  std::memcpy(str, line.data(), line.size());
  str[line.size()] = '\0';
  return str;
}

int OnEntry(void* user, const char* section, const char* name, const char* value) {
  Reader& reader = *static_cast<Reader*>(user);
  if (*section != '\0') {
    reader.out.problems.push_back(reader.Where() +
                                  format::Sprintf("key %q under [%s]: the file has no sections", name, section));
  } else if (!reader.seen.insert(name).second) {
    reader.out.problems.push_back(reader.Where() + format::Sprintf("key %q given twice", name));
  } else {
    reader.out.entries.push_back({reader.line, name, value});
  }
  return 1;
}

}  // namespace

SettingsFileContent ReadSettingsFile(const std::string& path, uid_t euid) {
  SettingsFileContent content;
  std::string text;
  bool missing = false;
  const Error err = ReadTrustedFile(path, euid, kMaxFileSize, text, &missing);
  if (missing) return content;
  if (err) {
    content.problems.push_back(path + ": " + err.message());
    return content;
  }
  content = ParseSettingsFile(text, path);
  content.found = true;
  return content;
}

SettingsFileContent ParseSettingsFile(std::string_view text, const std::string& path) {
  SettingsFileContent content;
  Reader reader{text, path, content, {}, 0};
  const int first_bad = ini_parse_stream(NextLine, &reader, OnEntry, &reader);
  if (first_bad > 0) {
    content.problems.push_back(path + ":" + std::to_string(first_bad) + ": not a \"key = value\" line");
  } else if (first_bad < 0) {
    content.problems.push_back(path + ": the parser ran out of memory");
  }
  return content;
}

}  // namespace vorq::config
