// Reading the settings file: INI lines "key = value", comments starting with "#" or ";",
// no sections. Parsed by libinih; we only feed it the lines and keep their numbers.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorq::config {

struct SettingsFileEntry {
  int line = 0;
  std::string key;
  std::string value;
};

struct SettingsFileContent {
  std::vector<SettingsFileEntry> entries;  // in the file's order
  std::vector<std::string> problems;       // "PATH:LINE: what" or "PATH: what"
  bool found = false;                      // the file was there and could be read
};

// The entries of the file at `path`. A missing file has none and no problem. A file that
// cannot be read, is not a regular file, is larger than 64 KiB or, for root (`euid` 0),
// is not root's alone or is reached through a link root does not own (ReadTrustedFile),
// is a problem and gives no entries. Lines that are not
// "key = value", lines too long for the parser, keys under a section and keys given twice
// are problems too; the rest of the file is still read.
SettingsFileContent ReadSettingsFile(const std::string& path, uid_t euid);

// The entries and problems of a settings file's `text` as ReadSettingsFile reads it;
// `path` names the file in the problems. `found` is left false.
SettingsFileContent ParseSettingsFile(std::string_view text, const std::string& path);

}  // namespace vorq::config
