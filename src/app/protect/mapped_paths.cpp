#include "src/app/protect/mapped_paths.h"

#include <unordered_set>

namespace vorq::app {

std::vector<std::string> MappedPaths(std::string_view maps) {
  std::vector<std::string> paths;
  std::unordered_set<std::string_view> seen;
  while (!maps.empty()) {
    const size_t newline = maps.find('\n');
    std::string_view line = maps.substr(0, newline);
    maps.remove_prefix(newline == maps.npos ? maps.size() : newline + 1);
    // address perms offset dev inode, then blanks up to the path; a path may hold blanks.
    for (int field = 0; field < 5 && !line.empty(); ++field) {
      const size_t blank = line.find(' ');
      line.remove_prefix(blank == line.npos ? line.size() : blank + 1);
    }
    while (line.starts_with(' ')) line.remove_prefix(1);
    if (!line.starts_with('/')) continue;
    constexpr std::string_view kDeleted = " (deleted)";
    if (line.ends_with(kDeleted)) line.remove_suffix(kDeleted.size());
    if (seen.insert(line).second) paths.emplace_back(line);
  }
  return paths;
}

}  // namespace vorq::app
