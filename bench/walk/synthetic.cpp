#include "bench/walk/synthetic.h"

#include <nlohmann/json.hpp>
#include <unordered_set>

namespace vorq::bench {
namespace {

const char* const kSyllables[] = {"ka",  "lo",  "mi",  "ne",  "ru",  "sa",  "to",  "vi",  "xe",  "zu",
                                  "bar", "con", "dat", "fig", "lib", "net", "pro", "sys", "usr", "web"};
const char* const kExtensions[] = {".so", ".conf", ".txt", ".py", ".exe", ".json", ".log", ".h", ".png", ".1"};
const char* const kNonAscii[] = {"é", "ü", "ß", "Ω", "中文", "Ärger", "ç"};

std::string Syllables(Random& random, uint32_t count) {
  std::string text;
  for (uint32_t i = 0; i < count; ++i) text += kSyllables[random.Below(std::size(kSyllables))];
  return text;
}

std::string Name(Random& random, bool is_dir) {
  std::string name = Syllables(random, 1 + random.Below(4));
  switch (random.Below(10)) {  // letter case as people and installers write it
    case 0:
      for (char& c : name) c = static_cast<char>(c - 'a' + 'A');
      break;
    case 1:
    case 2: name[0] = static_cast<char>(name[0] - 'a' + 'A'); break;
    default: break;
  }
  if (random.Percent(4))
    name.insert(random.Below(static_cast<uint32_t>(name.size()) + 1), kNonAscii[random.Below(std::size(kNonAscii))]);
  if (random.Percent(20)) name += "-" + std::to_string(random.Below(100));
  if (is_dir) {
    if (random.Percent(4)) name.insert(0, ".");
  } else if (random.Percent(70)) {
    name += kExtensions[random.Below(std::size(kExtensions))];
  }
  return name;
}

// Most software on a blacklist is not installed: most pieces are made-up names that look
// like the tree's own (so they share its endings and the search goes as deep as it would),
// the rest are a real path's last name or its parent and name.
std::string Piece(Random& random, const TreeLayout& layout) {
  std::string piece;
  if (random.Percent(80)) {
    piece = Syllables(random, 3 + random.Below(2));
    if (random.Percent(50)) piece += kExtensions[random.Below(std::size(kExtensions))];
    if (random.Percent(30)) piece = Syllables(random, 2) + "/" + piece;
  } else {
    const std::vector<std::string>& pool = random.Percent(30) ? layout.dirs : layout.files;
    const std::string& path = pool[random.Below(static_cast<uint32_t>(pool.size()))];
    const size_t last = path.rfind('/');
    piece = path.substr(last + 1);
    if (last != std::string::npos && (piece.size() < 8 || random.Percent(50))) {
      piece = path.substr(path.rfind('/', last - 1) + 1);
    }
  }
  if (random.Percent(30)) {
    for (char& c : piece) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return piece;
}

}  // namespace

TreeLayout MakeTreeLayout(Random& random, size_t dirs, size_t entries, int max_depth) {
  TreeLayout layout;
  std::vector<int> depth;                                 // of each directory; the root is -1
  std::vector<std::unordered_set<std::string>> names(1);  // taken names per directory, root first
  auto add = [&](uint32_t parent, bool is_dir) {
    std::string name;
    do name = Name(random, is_dir);
    while (!names[parent].insert(name).second);
    std::string path = parent == 0 ? name : layout.dirs[parent - 1] + "/" + name;
    if (is_dir) {
      depth.push_back(parent == 0 ? 1 : depth[parent - 1] + 1);
      names.emplace_back();
      layout.dirs.push_back(std::move(path));
    } else {
      layout.files.push_back(std::move(path));
    }
  };
  while (layout.dirs.size() < dirs) {
    const uint32_t parent = random.Below(static_cast<uint32_t>(layout.dirs.size()) + 1);
    if (parent == 0 || depth[parent - 1] < max_depth) add(parent, true);
  }
  while (layout.dirs.size() + layout.files.size() < entries) {
    add(random.Below(static_cast<uint32_t>(layout.dirs.size()) + 1), false);
  }
  return layout;
}

config::BlackList MakeBlackList(Random& random, const TreeLayout& layout, size_t rows) {
  config::BlackList list;
  list.Success = true;
  auto& out = list.QueryDiskIllegalSoftware;
  for (size_t row = 0; row < rows; ++row) {
    std::string pieces;
    const uint32_t count = 1 + random.Below(3);
    for (uint32_t i = 0; i < count; ++i) pieces += (i ? "," : "") + Piece(random, layout);
    out.Rows.push_back({"soft-" + std::to_string(row), pieces, row % 10 == 3 ? "true" : "false"});
  }
  out.Results = rows;
  return list;
}

std::string BlackListJson(const config::BlackList& list) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const config::QdistRow& row : list.QueryDiskIllegalSoftware.Rows) {
    rows.push_back(
        {{"name", row.Name}, {"illegalSoftwareName", row.IllegalSoftwareName}, {"concurrence", row.Concurrence}});
  }
  nlohmann::ordered_json reply = {
      {"queryDiskIllegalSoftware", {{"rows", std::move(rows)}, {"results", list.QueryDiskIllegalSoftware.Results}}},
      {"success", list.Success}};
  return reply.dump();
}

}  // namespace vorq::bench
