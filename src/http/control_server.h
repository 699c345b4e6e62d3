// The control server: the loopback HTTP interface through which local clients start a
// check, ask whether a result is stored, read the run status and make the agent exit.
// One run serves on a port and with a scan chosen by the caller: StartHttpServer draws
// the port and runs the real scan; tests choose both and stop it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

#include "src/http/clients.h"
#include "src/http/listener.h"
#include "src/http/scan_tasks.h"

namespace vorq::http {

// n for the port 50000 + n: uniform over 0..9999 from a generator seeded unpredictably
// once per process, so each start normally picks another port.
int DrawPortOffset();

// How the control server finds a port of its own.
struct PortSearch {
  // n for each try after the first.
  std::function<int()> draw = DrawPortOffset;
  // Tries in a row at start; after them one try every `retry_every`, for good.
  int tries = 20;
  std::chrono::steady_clock::duration retry_every = std::chrono::seconds(5);
};

class ControlServer {
 public:
  // First tries port 50000 + n (n in 0..9999); the start-up scan and start requests go
  // to `scans`; `clients` tells who each client is and whom to trust.
  ControlServer(int n, std::shared_ptr<ScanTasks> scans, PortSearch search = {}, ServerLimits limits = {},
                ClientSystem clients = {});

  // Binds a port first: 50000 + n, and while that is taken (on 127.0.0.1 or [::1]) one
  // drawn anew, up to the tries of the search. For a bound port it sets the state
  // record's Port, logs the address and writes the port file (RunPath + "vorq.sock",
  // "5nnnn" without a line end). Then, bound or not, it tells the companion the run
  // status and starts the start-up scan (after its splay). Without a port it logs so, removes a port file
  // left from before (it would name a port that is not ours) and keeps trying in the
  // background. Serves until Stop, after logging why serving ended.
  void Run();

  bool Serving() const { return listener_.Serving(); }
  // Ends Run, also while it waits for a port.
  void Stop();

 private:
  // Tries 50000 + n; on success publishes the port as Run describes.
  bool bindAndPublish(int n, bool log_failure);
  // Waits `d` or until Stop; false on Stop.
  bool pause(std::chrono::steady_clock::duration d);

  int n_;
  std::shared_ptr<ScanTasks> scans_;
  PortSearch search_;
  Listener listener_;
  std::stop_source stop_;
  std::mutex mu_;
  std::condition_variable_any stopped_;
};

// The agent's clients: their real owners, and control_users of the settings in force.
ClientSystem AgentClients();

// Brings up the control server on the loopback addresses, port 50000 + n with n drawn at
// random from 0..9999 (drawn again while the port is taken, for as long as it takes),
// and serves for the life of the process. The start-up scan runs after its splay, port
// or not; each accepted start request runs one more scan, and the scan schedule more.
// Before serving it warns when org_url is not set, applies the settings in force (and
// again every minute, see settings_watch.h) and publishes the status file.
void StartHttpServer();

}  // namespace vorq::http
