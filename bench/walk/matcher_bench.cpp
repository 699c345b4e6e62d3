// The matcher alone: directories held in memory, matched against blacklists of 10, 1,000
// and 10,000 rows. Reports entries matched per second, and the cost of compiling a list.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench/walk/synthetic.h"
#include "src/app/walk/lower_case.h"
#include "src/app/walk/matcher.h"

namespace vorq::bench {
namespace {

struct Directory {
  std::string path, lower_path;
  std::vector<std::string> names, lower_names;
};

struct Data {
  std::vector<Directory> dirs;
  size_t entries = 0;
  TreeLayout layout;
};

const Data& SharedData() {
  static const Data data = [] {
    Data d;
    Random random(7);
    d.layout = MakeTreeLayout(random, 2000, 20000, 12);
    std::map<std::string, Directory> by_path;
    auto add = [&](const std::string& rel) {
      const size_t slash = rel.rfind('/');
      const std::string parent = "/srv/tree" + (slash == std::string::npos ? "" : "/" + rel.substr(0, slash));
      Directory& dir = by_path[parent];
      dir.path = parent;
      dir.names.push_back(rel.substr(slash == std::string::npos ? 0 : slash + 1));
    };
    for (const auto& rel : d.layout.dirs) add(rel);
    for (const auto& rel : d.layout.files) add(rel);
    for (auto& [path, dir] : by_path) {
      dir.lower_path = app::Lower(dir.path);
      for (const auto& name : dir.names) dir.lower_names.push_back(app::Lower(name));
      d.entries += dir.names.size();
      d.dirs.push_back(std::move(dir));
    }
    return d;
  }();
  return data;
}

std::shared_ptr<const config::BlackList> List(size_t rows) {
  Random random(static_cast<uint32_t>(rows) + 1);
  return std::make_shared<const config::BlackList>(MakeBlackList(random, SharedData().layout, rows));
}

void BM_MatchDirectories(benchmark::State& state) {
  const Data& data = SharedData();
  const auto list = List(static_cast<size_t>(state.range(0)));
  app::Matcher matcher;
  app::ResultMap result;
  for (auto _ : state) {
    for (const Directory& dir : data.dirs) {
      matcher.Match(list, app::DirNames{dir.path, dir.lower_path, dir.names, dir.lower_names}, result);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.entries));
  size_t found = 0;
  for (const auto& [name, paths] : result) found += paths.size();
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_MatchDirectories)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Compile(benchmark::State& state) {
  const auto list = List(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(app::CompiledBlackList(*list));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Compile)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorq::bench

BENCHMARK_MAIN();
