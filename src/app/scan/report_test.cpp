#include "src/app/scan/report.h"

#include <gtest/gtest.h>

#include "src/app/records/models.h"
#include "testkit/agent/log_capture.h"

namespace vorq::app {
namespace {

using Rows = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Findings of three rows: files and directories mixed, a directory alone in its row.
ResultMap Findings() {
  ResultMap map;
  const EntryId file{1, 1, S_IFREG}, dir{1, 2, S_IFDIR};
  const size_t a = map.Row("a");
  map.Add(a, "/first", file);
  map.Add(a, "/d1", dir);
  map.Add(a, "/second", file);
  map.Add(map.Row("empty"), "/gone");
  map.Add(map.Row("b"), "/d2", dir);
  map.Add(map.Row("c"), "/f3", EntryId{});  // nothing seen: not known to be a directory
  map.Retain([&](size_t row, size_t) { return row != 1; });
  return map;
}

size_t Size(const Rows& rows) {
  size_t size = 0;
  for (const auto& [name, paths] : rows) size += ToJSON(name, paths).size();
  return size;
}

TEST(Report, FilesGoFirstAndTheRestIsLeftOut) {
  const Rows all = {{"a", {"/first", "/d1", "/second"}}, {"b", {"/d2"}}, {"c", {"/f3"}}};
  const Rows files = {{"a", {"/first", "/second"}}, {"c", {"/f3"}}};
  struct Case {
    const char* name;
    size_t limit;
    Rows want;
    uint64_t left_out;
  } cases[] = {
      {"all fit exactly", Size(all), all, 0},
      // /d1 fits in its row's text; /d2 would need a text of its own.
      {"one byte short", Size(all) - 1, {{"a", {"/first", "/d1", "/second"}}, {"c", {"/f3"}}}, 1},
      {"room for the files only", Size(files), files, 2},
      {"a later file that fits still goes", Size({{"c", {"/f3"}}}), {{"c", {"/f3"}}}, 4},
      {"room for nothing", 10, {}, 5},
  };
  for (const auto& c : cases) {
    testkit::LogCapture log;
    const Report report(Findings(), c.limit);
    std::vector<std::string> texts;
    Rows reported;
    for (const auto& [name, paths] : report.findings()) {
      if (!paths.empty()) reported.emplace_back(name, paths);
    }
    for (const auto& [name, paths] : c.want) texts.push_back(ToJSON(name, paths));
    EXPECT_EQ(reported, c.want) << c.name;
    EXPECT_EQ(report.texts(), texts) << c.name;
    EXPECT_EQ(report.left_out(), c.left_out) << c.name;
    // Removal reaches each reported path with the identity the walk saw.
    const std::vector<std::string>& a = *report.findings().Find("a");
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(report.findings().Id(0, i).type, a[i][1] == 'd' ? S_IFDIR : S_IFREG) << c.name << a[i];
    }
    const std::string warning =
        std::to_string(c.left_out) + " of 5 findings left out of the report, which holds at most " +
        std::to_string(c.limit) + " bytes: they stay where they are until a later scan reports them";
    EXPECT_EQ(log.Lines().size(), c.left_out ? 1u : 0u) << c.name << log.Text();
    EXPECT_EQ(log.Count(log::Level::Warning, warning), c.left_out ? 1 : 0) << c.name << log.Text();
  }
}

}  // namespace
}  // namespace vorq::app
