// vorq-scan: walks a directory tree against a blacklist exactly as the agent's scan does
// and prints what the scan would report, so that an administrator can try a blacklist
// before rolling it out. It deletes nothing and uploads nothing.
//
//   vorq-scan [-full] [-stats] [-explain] [-config HOME] -blacklist FILE ROOT
//
// FILE holds the organisation server's blacklist reply (JSON). The output is one JSON
// object, row name -> matched paths, rows in the order the walk first met them. Names and
// paths are written as the agent's report writes them (each byte that is not UTF-8 as
// \ufffd; <, > and & escaped), so they read exactly as the organisation server would
// receive them. Mount points that the agent passes over are passed over here too, and
// named in one log line on standard error. With -stats, one line on standard error says
// how long reading the list, the walk and the report took. With -explain, each path comes
// with what the agent would do with it (explain.h), judged as the agent's scan judges it:
// the protected set, the cap with the count kept in HOME, report only. The settings are
// those the agent reads; a problem with them is refused as the agent refuses it.
//
// Status: 0 nothing found, 1 findings, 2 bad usage, input or settings, 3 the walk broke
// off (out of descriptors or memory: no report), 4 the report could not be written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/error.h"
#include "lib/base/format.h"
#include "lib/base/process_exit.h"
#include "lib/base/sys_error.h"
#include "lib/flags/flags.h"
#include "src/app/protect/removal_count.h"
#include "src/app/protect/removal_plan.h"
#include "src/app/records/models.h"
#include "src/app/walk/walk.h"
#include "src/app/walk/walk_priority.h"
#include "src/config/blacklist_json.h"
#include "src/config/settings.h"
#include "tools/scan/explain.h"

namespace {

using vorq::Error;
using vorq::app::AppendJSONString;

constexpr int kFindings = 1;
constexpr int kBadInput = 2;
constexpr int kBrokenOff = 3;
constexpr int kWriteFailed = 4;

// The home of a packaged agent, when neither -config nor VORQ_HOME names another.
constexpr char kPackageHome[] = "/var/lib/vorq";

using Clock = std::chrono::steady_clock;
double Milliseconds(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

void Write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// One row a line, so that a long report stays readable and diffs well; written as it
// goes, since a report can be large. `item` writes a row's path, plain or explained.
void Print(const vorq::app::ResultMap& map,
           const std::function<void(std::string& line, size_t row, size_t index)>& item) {
  std::string line = "{";
  bool first_row = true;
  for (size_t row = 0; row < map.size(); ++row) {
    const auto& [name, paths] = map.rows()[row];
    line += first_row ? "\n  " : ",\n  ";
    first_row = false;
    AppendJSONString(line, name);
    line += ": [";
    for (size_t i = 0; i < paths.size(); ++i) {
      if (i) line += ", ";
      item(line, row, i);
    }
    line += "]";
    Write(line);
    line.clear();
  }
  line += map.empty() ? "}\n" : "\n}\n";
  Write(line);
}

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "vorq-scan: %s\n", message.c_str());
  vorq::Exit(kBadInput);
}

// Read in chunks as the decoder asks for them: a long list is never held as text.
std::shared_ptr<const vorq::config::BlackList> LoadBlackList(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(vorq::SysErrorText("open", path, errno));
  char buffer[64 * 1024];
  int read_error = 0;
  const auto next = [&]() -> std::string_view {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) read_error = errno;
    return {buffer, n < 0 ? 0 : static_cast<size_t>(n)};
  };
  struct stat status;
  const size_t size = ::fstat(fd, &status) == 0 && status.st_size > 0 ? static_cast<size_t>(status.st_size) : 0;
  auto list = std::make_shared<vorq::config::BlackList>();
  const Error err = vorq::config::DecodeBlackList(next, size, *list);
  ::close(fd);
  // A failed read ends the text early; say so rather than what the parser made of it.
  if (read_error) Fail(vorq::SysErrorText("read", path, read_error));
  if (err) Fail(path + ": " + err.message());
  return list;
}

// The settings as the agent would read them now; each problem is one line and status 2,
// as the agent refuses to start with one.
vorq::config::Settings ReadSettings() {
  vorq::config::LoadedSettings loaded = vorq::config::LoadSettings(::getenv, ::geteuid());
  if (loaded.problems.empty()) return std::move(loaded.settings);
  for (const std::string& problem : loaded.problems) std::fprintf(stderr, "vorq-scan: %s\n", problem.c_str());
  vorq::Exit(kBadInput);
}

}  // namespace

int main(int argc, char** argv) {
  using vorq::flags::ParseResult;
  vorq::flags::FlagSet options(argc > 0 ? argv[0] : "vorq-scan");
  bool& full =
      options.Bool("full", false, "walk as a full scan: also /tmp and directories whose names begin with \".\"");
  bool& stats = options.Bool("stats", false, "say on standard error how long each step took");
  bool& explain = options.Bool("explain", false, "say for each finding what the agent would do with it");
  std::string& home =
      options.String("config", "", "the agent's home, for -explain: VORQ_HOME when not given, else /var/lib/vorq");
  std::string& blacklist_path =
      options.String("blacklist", "", "the blacklist: a file holding the organisation server's JSON reply");
  switch (options.Parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc))) {
    case ParseResult::kOk: break;
    case ParseResult::kHelp: std::fputs(options.Usage().c_str(), stderr); return 0;
    case ParseResult::kError: std::fputs((options.error() + "\n" + options.Usage()).c_str(), stderr); return kBadInput;
  }
  if (blacklist_path.empty() || options.Args().size() != 1) {
    std::fputs(("usage: vorq-scan [-full] [-stats] [-explain] [-config HOME] -blacklist FILE ROOT\n" + options.Usage())
                   .c_str(),
               stderr);
    return kBadInput;
  }
  const std::string& root = options.Args().front();
  const vorq::config::Settings settings = ReadSettings();
  if (home.empty()) home = settings.home.empty() ? kPackageHome : settings.home;

  const Clock::time_point started = Clock::now();
  auto list = LoadBlackList(blacklist_path);
  const size_t rows = list->QueryDiskIllegalSoftware.Rows.size();
  const std::string list_identity = explain ? vorq::app::BlacklistIdentity(*list) : "";
  // The walk would log a missing root and find nothing; here it is surely a typing error.
  struct stat status;
  if (::stat(root.c_str(), &status) != 0) Fail(vorq::SysErrorText("stat", root, errno));
  if (!S_ISDIR(status.st_mode)) Fail(root + ": not a directory");

  vorq::app::WalkSystem system = vorq::app::RealWalkSystem();
  system.blacklist = [list = std::move(list)] { return list; };
  system.scan_remote = settings.scan_remote;
  static char out_buffer[64 * 1024];  // a long report goes out in few writes
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  // Opened before the walk, as the scan opens its roots.
  std::optional<vorq::app::FindingLocator> places;
  if (explain) places.emplace(std::vector<std::string>{root});
  vorq::app::ResultMap map;
  const Clock::time_point walking = Clock::now();
  Error broken_off;
  vorq::app::ProcessWalkPriority().Run(settings.scan_priority == vorq::config::ScanPriority::kIdle,
                                       [&] { vorq::app::walkDir(0, map, root, root, 0, full, system, broken_off); });
  if (broken_off) {
    // Part of a report would read as a clean tree where the walk never looked.
    std::fprintf(stderr, "vorq-scan: walk broken off, no report: %s\n", broken_off.message().c_str());
    vorq::Exit(kBrokenOff);
  }
  size_t paths = 0;
  for (const auto& [name, found] : map) paths += found.size();

  // The agent acts only on an accepted report with findings: so does the plan here.
  const Clock::time_point planning = Clock::now();
  Clock::duration reading_set{};
  std::optional<vorq::app::RemovalPlan> plan;
  if (explain && paths > 0)
    plan = vorq::scan_tool::ExplainPlan(map, *places, settings, home, list_identity, reading_set);
  const Clock::time_point printing = Clock::now();
  const bool quarantine = !settings.quarantine.empty();
  Print(map, [&](std::string& line, size_t row, size_t index) {
    const std::string& path = map.rows()[row].second[index];
    if (plan) {
      line += vorq::scan_tool::ExplainFinding(map, *plan, *places, row, index, quarantine);
    } else {
      AppendJSONString(line, path);
    }
  });
  const bool written = std::fflush(stdout) == 0;
  if (stats) {
    std::string plan_text;
    if (plan) {
      plan_text = vorq::format::Sprintf(", protected set read in %.1f ms, plan made in %.1f ms",
                                        Milliseconds(reading_set), Milliseconds(printing - planning - reading_set));
    }
    std::fprintf(stderr,
                 "vorq-scan: blacklist of %zu rows read in %.1f ms, walk with matching %.1f ms%s, "
                 "report of %zu paths %.1f ms\n",
                 rows, Milliseconds(walking - started), Milliseconds(planning - walking), plan_text.c_str(), paths,
                 Milliseconds(Clock::now() - printing));
  }
  if (!written) std::fputs("vorq-scan: the report could not be written\n", stderr);
  // Ends without taking the map and the blacklist apart string by string: the report is
  // out, and a long one would only keep the caller waiting.
  vorq::Exit(!written ? kWriteFailed : paths > 0 ? kFindings : 0);
}
