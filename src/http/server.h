// The control server: the loopback HTTP interface through which local clients start a
// check, ask whether a result is stored, read the run status and make the agent exit.
#pragma once

namespace vorq::http {

// Brings up the control server on the loopback addresses, port 50000 + n with n drawn at
// random from 0..9999 (drawn again while the port is taken, for as long as it takes),
// and serves for the life of the process. The start-up scan runs at once, port or not;
// each accepted start request runs one more scan.
void StartHttpServer();

}  // namespace vorq::http
