// The two sides of scripts/bench-impact: a CPU-bound competitor, and the scan's walk at
// the priority a scan gives it or at the caller's own.
//
//   impact_bench spin SECONDS
//       hashes a buffer on one thread for SECONDS; prints the rounds done
//   impact_bench walk idle|normal TREE BLACKLIST SECONDS
//       walks TREE against BLACKLIST (the organisation server's JSON reply) again and
//       again, at least once, until SECONDS have passed; prints the walks done and the
//       median seconds of one walk
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "src/app/walk/walk.h"
#include "src/app/walk/walk_priority.h"
#include "src/config/blacklist_json.h"

namespace {

using Clock = std::chrono::steady_clock;

int Usage(const char* self) {
  std::fprintf(stderr, "usage: %s spin SECONDS | walk idle|normal TREE BLACKLIST SECONDS\n", self);
  return 2;
}

Clock::time_point After(const char* seconds) { return Clock::now() + std::chrono::seconds(std::atol(seconds)); }

int Spin(Clock::time_point end) {
  std::vector<uint8_t> buffer(4096);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7);
  uint64_t rounds = 0;
  uint64_t hash = 1469598103934665603u;  // FNV-1a
  while (Clock::now() < end) {
    for (const uint8_t byte : buffer) hash = (hash ^ byte) * 1099511628211u;
    buffer[rounds % buffer.size()] = static_cast<uint8_t>(hash);  // each round depends on the last
    asm volatile("" : : "r"(hash) : "memory");                    // and none is optimised away
    ++rounds;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(rounds));
  return 0;
}

int Walk(bool lower, const std::string& tree, const std::string& blacklist, Clock::time_point end) {
  std::stringstream text;
  text << std::ifstream(blacklist).rdbuf();
  auto list = std::make_shared<vorq::config::BlackList>();
  if (const vorq::Error err = vorq::config::DecodeBlackList(text.str(), *list)) {
    std::fprintf(stderr, "%s: %s\n", blacklist.c_str(), err.message().c_str());
    return 2;
  }
  vorq::app::WalkSystem system = vorq::app::RealWalkSystem();
  system.blacklist = [list = std::shared_ptr<const vorq::config::BlackList>(std::move(list))] { return list; };
  vorq::app::WalkPriority priority;
  std::vector<double> seconds;
  do {
    const Clock::time_point start = Clock::now();
    vorq::app::ResultMap map;
    vorq::Error broken_off;
    priority.Run(lower, [&] { vorq::app::walkDir(0, map, tree, tree, 0, false, system, broken_off); });
    if (broken_off) {
      std::fprintf(stderr, "walk broken off: %s\n", broken_off.message().c_str());
      return 1;
    }
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  } while (Clock::now() < end);
  std::sort(seconds.begin(), seconds.end());
  std::printf("%zu %.3f\n", seconds.size(), seconds[seconds.size() / 2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "spin" && argc == 3) return Spin(After(argv[2]));
  if (mode == "walk" && argc == 6) {
    const std::string priority = argv[2];
    if (priority != "idle" && priority != "normal") return Usage(argv[0]);
    return Walk(priority == "idle", argv[3], argv[4], After(argv[5]));
  }
  return Usage(argv[0]);
}
