// http_bench_server: the control server under load for scripts/bench-http.
//
//   http_bench_server RUN_DIR ROOT BLACKLIST SECONDS
//
// Serves on a random control port, written to RUN_DIR/vorq.sock like the agent does.
// Its start-up scan walks ROOT against BLACKLIST (the organisation server's JSON reply)
// over and over for SECONDS, so that requests compete with a running scan; nothing is
// deleted or uploaded. Each POST /start runs another such scan beside it; their log lines
// are numbered, the start-up scan being scan 1. GET /exit ends it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "src/app/walk/walk.h"
#include "src/config/blacklist_json.h"
#include "src/config/config.h"
#include "src/http/control_server.h"
#include "src/log/logger.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: http_bench_server RUN_DIR ROOT BLACKLIST SECONDS\n", stderr);
    return 2;
  }
  const std::string root = argv[2];
  const auto duration = std::chrono::seconds(std::stoi(argv[4]));
  std::ifstream in(argv[3], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto list = std::make_shared<vorq::config::BlackList>();
  if (vorq::Error err = vorq::config::DecodeBlackList(text.str(), *list)) {
    std::fprintf(stderr, "%s: %s\n", argv[3], err.message().c_str());
    return 2;
  }
  vorq::config::Instance().RunPath = std::string(argv[1]) + "/";
  vorq::app::WalkSystem system = vorq::app::RealWalkSystem();
  system.blacklist = [list = std::shared_ptr<const vorq::config::BlackList>(std::move(list))] { return list; };

  auto scan = [root, duration, system, scans = std::make_shared<std::atomic<int>>(0)] {
    const int scan_number = ++*scans;
    const auto end = std::chrono::steady_clock::now() + duration;
    for (int walk = 1; std::chrono::steady_clock::now() < end; ++walk) {
      const auto start = std::chrono::steady_clock::now();
      vorq::app::ResultMap map;
      vorq::app::walkDir(0, map, root, root, 0, false, system);
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      vorq::log::Infof("bench scan %d: walk %d of %s took %d ms, %d rows matched", scan_number, walk, root,
                       took.count(), map.size());
    }
    return vorq::app::ScanResult();
  };
  vorq::http::ControlServer(vorq::http::DrawPortOffset(), vorq::http::ScanTasks::New(scan), {}, {},
                            vorq::http::AgentClients())
      .Run();
  return 1;  // serving failed (the port was taken); the log says why
}
