// libFuzzer target of the mount table's reading. /proc/self/mountinfo names the mount
// points users chose (a FUSE mount may sit at any path they own), so any text must give
// mounts with absolute points, and rules built from them that answer for each point,
// never a fault, and name every mount point they pass over or cross.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/walk/mounts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vorq::app::Mount;
  using vorq::app::MountRules;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<Mount> mounts = vorq::app::ParseMountInfo(text);
  for (const Mount& mount : mounts) {
    if (!mount.point.starts_with('/')) std::abort();
  }
  // A walk from "/" and one from the first mount point, named there through a link.
  std::vector<std::pair<std::string, std::string>> roots = {{"/", "/"}};
  if (!mounts.empty()) roots.emplace_back("/walk", mounts.front().point);
  for (const auto& [root, real_root] : roots) {
    MountRules rules(mounts, root, real_root, size % 2 == 1);
    for (const Mount& mount : mounts) {
      const std::string dir = (root == "/" ? "" : root) + mount.point;
      const bool crossed = rules.CrossingAt(dir) != MountRules::Crossing::kNone;
      rules.FillsReadsAt(dir);
      if ((rules.PassOver(dir) || crossed) && !rules.Names(dir)) std::abort();
    }
    rules.Summary();
  }
  return 0;
}
