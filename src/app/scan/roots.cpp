#include "src/app/scan/roots.h"

#include <filesystem>
#include <system_error>

namespace vorq::app {

std::vector<std::string> GetLogicalDrives(std::string_view scan_root) {
  if (scan_root.empty()) return {"/"};
  const std::string root(scan_root);
  std::error_code err;
  std::filesystem::path path = std::filesystem::absolute(root, err);
  if (err) path = root;  // no working directory: the walk reports the unreadable root
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return {text};
}

}  // namespace vorq::app
