// vorq-scan: walks a directory tree against a blacklist exactly as the agent's scan does
// and prints what the scan would report, so that an administrator can try a blacklist
// before rolling it out. It deletes nothing and uploads nothing.
//
//   vorq-scan [-full] [-stats] -blacklist FILE ROOT
//
// FILE holds the organisation server's blacklist reply (JSON). The output is one JSON
// object, row name -> matched paths, rows in the order the walk first met them. Names and
// paths are written as the agent's report writes them (each byte that is not UTF-8 as
// \ufffd; <, > and & escaped), so they read exactly as the organisation server would
// receive them. Mount points that the agent passes over are passed over here too, and
// named in one log line on standard error. With -stats, one line on standard error says
// how long reading the list, the walk and the report took. A walk that runs out of
// descriptors or memory prints no report and ends with status 3.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lib/base/error.h"
#include "lib/base/process_exit.h"
#include "lib/base/sys_error.h"
#include "lib/flags/flags.h"
#include "src/app/records/models.h"
#include "src/app/walk/walk.h"
#include "src/config/blacklist_json.h"
#include "src/config/settings.h"

namespace {

using vorq::Error;
using vorq::app::AppendJSONString;

constexpr int kBadInput = 2;
constexpr int kBrokenOff = 3;

using Clock = std::chrono::steady_clock;
double Milliseconds(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

void Write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// One row a line, so that a long report stays readable and diffs well; written as it
// goes, since a report can be large.
void Print(const vorq::app::ResultMap& map) {
  std::string line = "{";
  bool first_row = true;
  for (const auto& [name, paths] : map) {
    line += first_row ? "\n  " : ",\n  ";
    first_row = false;
    AppendJSONString(line, name);
    line += ": [";
    for (size_t i = 0; i < paths.size(); ++i) {
      if (i) line += ", ";
      AppendJSONString(line, paths[i]);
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

}  // namespace

int main(int argc, char** argv) {
  using vorq::flags::ParseResult;
  vorq::flags::FlagSet options(argc > 0 ? argv[0] : "vorq-scan");
  bool& full =
      options.Bool("full", false, "walk as a full scan: also /tmp and directories whose names begin with \".\"");
  bool& stats = options.Bool("stats", false, "say on standard error how long each step took");
  std::string& blacklist_path =
      options.String("blacklist", "", "the blacklist: a file holding the organisation server's JSON reply");
  switch (options.Parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc))) {
    case ParseResult::kOk: break;
    case ParseResult::kHelp: std::fputs(options.Usage().c_str(), stderr); return 0;
    case ParseResult::kError: std::fputs((options.error() + "\n" + options.Usage()).c_str(), stderr); return kBadInput;
  }
  if (blacklist_path.empty() || options.Args().size() != 1) {
    std::fputs(("usage: vorq-scan [-full] [-stats] -blacklist FILE ROOT\n" + options.Usage()).c_str(), stderr);
    return kBadInput;
  }
  const std::string& root = options.Args().front();

  const Clock::time_point started = Clock::now();
  auto list = LoadBlackList(blacklist_path);
  const size_t rows = list->QueryDiskIllegalSoftware.Rows.size();
  // The walk would log a missing root and find nothing; here it is surely a typing error.
  struct stat status;
  if (::stat(root.c_str(), &status) != 0) Fail(vorq::SysErrorText("stat", root, errno));
  if (!S_ISDIR(status.st_mode)) Fail(root + ": not a directory");

  vorq::app::WalkSystem system = vorq::app::RealWalkSystem();
  system.blacklist = [list = std::move(list)] { return list; };
  system.scan_remote = vorq::config::CurrentSettings().scan_remote;
  static char out_buffer[64 * 1024];  // a long report goes out in few writes
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  vorq::app::ResultMap map;
  const Clock::time_point walking = Clock::now();
  Error broken_off;
  vorq::app::walkDir(0, map, root, root, 0, full, system, broken_off);
  if (broken_off) {
    // Part of a report would read as a clean tree where the walk never looked.
    std::fprintf(stderr, "vorq-scan: walk broken off, no report: %s\n", broken_off.message().c_str());
    vorq::Exit(kBrokenOff);
  }
  const Clock::time_point printing = Clock::now();
  Print(map);
  const bool written = std::fflush(stdout) == 0;
  if (stats) {
    size_t paths = 0;
    for (const auto& [name, found] : map) paths += found.size();
    std::fprintf(stderr,
                 "vorq-scan: blacklist of %zu rows read in %.1f ms, walk with matching %.1f ms, "
                 "report of %zu paths %.1f ms\n",
                 rows, Milliseconds(walking - started), Milliseconds(printing - walking), paths,
                 Milliseconds(Clock::now() - printing));
  }
  // Ends without taking the map and the blacklist apart string by string: the report is
  // out, and a long one would only keep the caller waiting.
  vorq::Exit(written ? 0 : 1);
}
