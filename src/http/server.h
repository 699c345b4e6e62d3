// The control server: the loopback HTTP interface through which local clients start a
// check, ask whether a result is stored, read the run status and make the agent exit.
#pragma once

namespace vorq::http {

// Brings up the control server on 127.0.0.1, port 50000 + n with n drawn at random from
// 0..9999, and serves until serving fails (the port is taken): then the error is logged
// and the call returns. The start-up scan and each accepted start request run one scan.
void StartHttpServer();

}  // namespace vorq::http
