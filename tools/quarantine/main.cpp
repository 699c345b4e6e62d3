// vorq-quarantine: what the agent's quarantine holds, and taking items back out of it.
//
//   vorq-quarantine [-dir DIR] list
//   vorq-quarantine [-dir DIR] restore ID
//   vorq-quarantine [-dir DIR] purge [-older-than AGE]
//
// list prints one line per item: id, quarantine time, size, row name and path (both
// quoted, so that any name fits on one line), and "incomplete" when the item's file never
// arrived. restore puts an item back where it was found; purge removes items for good.
// The quarantine directory is the agent's: the "quarantine" setting, read as the agent
// reads it; -dir names another one. restore refuses an item longer than the
// "quarantine_max" setting, which the agent quarantines no file above.
// Status 0: done; 1: an error, named on standard error; 2: a usage error.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/format.h"
#include "lib/flags/flags.h"
#include "src/app/quarantine/quarantine_manifest.h"
#include "src/app/quarantine/quarantine_purge.h"
#include "src/app/quarantine/quarantine_restore.h"
#include "src/config/settings.h"

namespace {

namespace q = vorq::app::quarantine;
using vorq::Error;
using vorq::flags::FlagSet;
using vorq::flags::ParseResult;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr char kUsageText[] =
    "usage: vorq-quarantine [-dir DIR] list\n"
    "       vorq-quarantine [-dir DIR] restore ID\n"
    "       vorq-quarantine [-dir DIR] purge [-older-than AGE]\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "vorq-quarantine: %s\n", message.c_str());
  return kFailed;
}

int Usage(const std::string& message, const FlagSet& options) {
  if (!message.empty()) std::fprintf(stderr, "vorq-quarantine: %s\n", message.c_str());
  std::fputs(kUsageText, stderr);
  std::fputs(options.Usage().c_str(), stderr);
  return kUsage;
}

// -1 when parsing went through; otherwise the status to end with.
int ParseOptions(FlagSet& options, const std::vector<std::string>& args) {
  switch (options.Parse(args)) {
    case ParseResult::kOk: return -1;
    case ParseResult::kHelp:
      std::fputs(kUsageText, stderr);
      std::fputs(options.Usage().c_str(), stderr);
      return 0;
    case ParseResult::kError: return Usage(options.error(), options);
  }
  return kUsage;
}

int List(const q::Quarantine& quarantine) {
  std::vector<q::Entry> entries;
  if (Error err = q::ReadManifest(quarantine.dir.get(), entries)) return Fail(err.message());
  for (const q::Entry& entry : entries) {
    if (!entry.item) {
      std::fprintf(stderr, "vorq-quarantine: manifest line %zu cannot be read: %s\n", entry.line, entry.error.c_str());
      continue;
    }
    const q::Item& item = *entry.item;
    std::string line = item.id + "  " + item.time + "  " + std::to_string(item.size) + "  " +
                       vorq::format::Quote(item.row) + "  " + vorq::format::Quote(q::DisplayText(item.path));
    if (!q::HasFile(quarantine, item.id)) line += "  incomplete";
    line += '\n';
    std::fputs(line.c_str(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : Fail("cannot write the list");
}

int Restore(const q::Quarantine& quarantine, const std::string& id, uint64_t max) {
  q::Restored restored;
  if (Error err = q::Restore(quarantine, id, max, restored)) return Fail("restore " + id + ": " + err.message());
  std::string line = "restored " + vorq::format::Quote(restored.path);
  if (restored.links > 1) {
    line += ", the name only: its file has " + std::to_string(restored.links) +
            " links, so its mode, owner and times stay as they are";
  }
  std::printf("%s\n", line.c_str());
  return 0;
}

int Purge(const q::Quarantine& quarantine, std::optional<std::chrono::seconds> age) {
  std::optional<std::chrono::sys_seconds> cutoff;
  if (age) cutoff = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - *age;
  size_t purged = 0;
  const Error err = q::Purge(quarantine, cutoff, purged);
  std::printf("purged %zu %s\n", purged, purged == 1 ? "item" : "items");
  return err ? Fail("purge: " + err.message()) : 0;
}

// The settings as the agent reads them; nothing, once each problem is named, when they have any.
std::optional<vorq::config::Settings> ReadSettings() {
  vorq::config::LoadedSettings loaded = vorq::config::LoadSettings(::getenv, ::geteuid());
  for (const std::string& problem : loaded.problems) std::fprintf(stderr, "vorq-quarantine: %s\n", problem.c_str());
  if (!loaded.problems.empty()) return std::nullopt;
  return std::move(loaded.settings);
}

}  // namespace

int main(int argc, char** argv) {
  FlagSet options("vorq-quarantine");
  std::string& dir = options.String("dir", "", "the quarantine directory, instead of the one the settings name");
  if (const int status = ParseOptions(options, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
      status >= 0) {
    return status;
  }
  const std::vector<std::string>& args = options.Args();
  if (args.empty()) return Usage("", options);
  const std::string& command = args.front();

  FlagSet purge_options("vorq-quarantine purge");
  std::string& older_than =
      purge_options.String("older-than", "", "only items quarantined longer ago than this: 30d, 12h, 15m or 90s");
  std::optional<std::chrono::seconds> age;
  if (command == "list") {
    if (args.size() != 1) return Usage("list takes no arguments", options);
  } else if (command == "restore") {
    if (args.size() != 2) return Usage("restore takes one ID", options);
    if (!q::IsId(args[1])) return Usage("an ID is 32 lowercase hexadecimal digits, as list shows it", options);
  } else if (command == "purge") {
    if (const int status = ParseOptions(purge_options, std::vector<std::string>(args.begin() + 1, args.end()));
        status >= 0) {
      return status;
    }
    if (!purge_options.Args().empty()) return Usage("purge takes no arguments besides -older-than", purge_options);
    if (!older_than.empty()) {
      age = q::ParseAge(older_than);
      if (!age) return Usage("-older-than " + older_than + ": give a whole number and s, m, h or d", purge_options);
    }
  } else {
    return Usage("unknown command " + command, options);
  }

  // Besides the directory, restore takes quarantine_max from the settings: it reads no item longer than that.
  std::optional<vorq::config::Settings> settings;
  if (dir.empty() || command == "restore") {
    settings = ReadSettings();
    if (!settings) return kFailed;
  }
  if (dir.empty()) {
    if (settings->quarantine.empty()) {
      return Fail("no quarantine is set in " + settings->file + " or VORQ_QUARANTINE: findings are removed for good");
    }
    dir = settings->quarantine;
  }
  q::Quarantine quarantine;
  if (Error err = q::OpenQuarantine(dir, ::geteuid(), quarantine)) return Fail(err.message());
  if (command == "list") return List(quarantine);
  if (command == "restore") return Restore(quarantine, args[1], settings->quarantine_max);
  return Purge(quarantine, age);
}
