// http_stack_probe: serves the heaviest requests the control server accepts on
// connection threads of a given stack size, for scripts/bench-http-stack.
//
//   http_stack_probe HOME STACK_KIB
//
// Exits 0 when every request was answered, so the stack sufficed; a stack that is too
// small ends the process with a fault. HOME gets the store and the port-less run files.
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "src/app/records/record_codec.h"
#include "src/config/config.h"
#include "src/db/db.h"
#include "src/http/handlers.h"
#include "src/http/listener.h"
#include "testkit/agent/control_client.h"

namespace {

using namespace vorq;
using namespace vorq::testkit;

// The largest head accepted: 100 header lines, 64 KiB in all.
std::string FullHead(const std::string& request_line) {
  std::string head = request_line + "\r\n";
  for (int i = 0; i < 99; ++i) head += "X-" + std::to_string(i) + ": " + std::string(600, 'v') + "\r\n";
  return head + "Host: x\r\n\r\n";
}

// A path of about 60 KiB that is not in clean form: answered with a redirect.
std::string LongPath() {
  std::string path;
  while (path.size() < 60000) path += "/a/./b/../%2e%2e//c";
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: http_stack_probe HOME STACK_KIB\n", stderr);
    return 2;
  }
  const std::string home = argv[1];
  std::filesystem::create_directories(home + "/run");
  config::StateRecord& record = config::Instance();
  record.RunPath = home + "/run/";
  record.DBPath = home + "/db/";
  if (Error err = db::Connect()) {
    std::fprintf(stderr, "store: %s\n", err.message().c_str());
    return 2;
  }
  // A large stored result, decoded and logged whole by POST /check.
  std::vector<std::string> found(2000, R"({"Name":"A name of some length","Path":["/opt/some/where/x"]})");
  if (Error err = db::Insert("warning", *app::Encode(app::Value{found, 1700000000}))) {
    std::fprintf(stderr, "store: %s\n", err.message().c_str());
    return 2;
  }

  http::ServerLimits limits;
  limits.thread_stack = static_cast<size_t>(std::stoul(argv[2])) << 10;
  http::Listener listener(http::ControlRoutes(http::ScanTasks::New([] { return app::ScanResult(); })), limits);
  const int port = 50000 + FreePortOffset();
  std::thread serving([&] { listener.ListenAndServe(port); });
  if (!WaitFor([&] { return listener.Serving(); })) return 2;

  const std::string requests[] = {
      FullHead("GET /status HTTP/1.1"),
      FullHead("OPTIONS /check HTTP/1.1"),
      FullHead("POST /check HTTP/1.1"),
      FullHead("POST /start HTTP/1.1"),
      FullHead("GET " + LongPath() + "?q=" + std::string(2000, 'q') + " HTTP/1.1"),
      FullHead("PUT /nothing HTTP/1.1"),
      "GET /status HTTP/1.1\r\nHost: x\r\n" + std::string(70000, 'h') + "\r\n\r\n",
      "POST /check HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n",
      "FETCH /status HTTP/1.1\r\nHost: x\r\n\r\n",
  };
  int unanswered = 0;
  for (const std::string& request : requests) {
    RawConnection conn(port);
    conn.Send(request);
    if (conn.ReadResponse().rfind("HTTP/1.1 ", 0) != 0) ++unanswered;
  }
  listener.Stop();
  serving.join();
  std::printf("stack %s KiB: %d of %zu requests unanswered\n", argv[2], unanswered, std::size(requests));
  return unanswered == 0 ? 0 : 1;
}
