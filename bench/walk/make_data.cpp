// Writes the walk benchmark's data into DIR (scripts/bench-walk):
//   DIR/tree/                  about 200,000 entries in 20,000 directories, depth up to 12
//   DIR/bl-<rows>.json         blacklists of 0, 10, 1,000 and 10,000 rows (wire form)
//   DIR/pieces-<rows>.txt      the distinct pieces of the 10- and 1,000-row lists, one a line
// The tree is made once and kept while DIR/tree.done names the same layout.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "bench/walk/synthetic.h"

namespace {

using vorq::bench::Random;

constexpr uint32_t kTreeSeed = 20240705;
constexpr size_t kDirs = 20000;
constexpr size_t kEntries = 200000;
constexpr int kMaxDepth = 12;
const char kLayoutId[] = "layout 1: seed 20240705, 20000 dirs, 200000 entries, depth 12\n";

bool Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

bool MakeTree(const std::filesystem::path& tree, const vorq::bench::TreeLayout& layout) {
  std::filesystem::remove_all(tree);
  std::filesystem::create_directories(tree);
  for (const std::string& dir : layout.dirs) {
    if (::mkdir((tree / dir).c_str(), 0755) != 0) return false;
  }
  for (const std::string& file : layout.files) {
    const int fd = ::open((tree / file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  Random random(kTreeSeed);
  const auto layout = vorq::bench::MakeTreeLayout(random, kDirs, kEntries, kMaxDepth);

  std::stringstream done;
  done << std::ifstream(dir / "tree.done").rdbuf();
  if (done.str() != kLayoutId) {
    std::fprintf(stderr, "making %zu directories and %zu files in %s\n", layout.dirs.size(), layout.files.size(),
                 (dir / "tree").c_str());
    std::filesystem::remove(dir / "tree.done");
    if (!MakeTree(dir / "tree", layout) || !Write(dir / "tree.done", kLayoutId)) {
      std::perror("making the tree");
      return 1;
    }
  }

  for (const size_t rows : {0, 10, 1000, 10000}) {
    Random rows_random(static_cast<uint32_t>(rows) + 1);
    const auto list = vorq::bench::MakeBlackList(rows_random, layout, rows);
    bool ok = Write(dir / ("bl-" + std::to_string(rows) + ".json"), vorq::bench::BlackListJson(list));
    if (rows == 10 || rows == 1000) {
      std::set<std::string> pieces;
      std::string text;
      for (const auto& row : list.QueryDiskIllegalSoftware.Rows) {
        std::stringstream split(row.IllegalSoftwareName);
        for (std::string piece; std::getline(split, piece, ',');) {
          if (pieces.insert(piece).second) text += piece + "\n";
        }
      }
      ok = ok && Write(dir / ("pieces-" + std::to_string(rows) + ".txt"), text);
    }
    if (!ok) {
      std::perror("writing the blacklists");
      return 1;
    }
  }
  return 0;
}
