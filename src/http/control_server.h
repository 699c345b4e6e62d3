// One run of the control server, on a port and with a scan chosen by the caller:
// StartHttpServer draws the port and runs the real scan; tests choose both and stop it.
#pragma once

#include "src/http/listener.h"
#include "src/http/scan_task.h"

namespace vorq::http {

// n for the port 50000 + n: uniform over 0..9999 from a generator seeded unpredictably
// once per process, so each start normally picks another port.
int DrawPortOffset();

class ControlServer {
 public:
  // Port 50000 + n (n in 0..9999); start-up and start requests run `scan`.
  ControlServer(int n, ScanFunc scan);

  // Sets the state record's Port, logs the address, writes the port file (RunPath +
  // "vorq.sock", "5nnnn" without a line end), tells the companion the run status,
  // submits the start-up scan and serves. Returns when serving ends (the port is
  // taken, or Stop), after logging why.
  void Run();

  bool Serving() const { return listener_.Serving(); }
  // Ends Run once Serving() is true.
  void Stop() { listener_.Stop(); }

 private:
  int n_;
  ScanFunc scan_;
  Listener listener_;
};

}  // namespace vorq::http
