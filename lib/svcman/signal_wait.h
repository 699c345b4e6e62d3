// Waiting for the request to end the process.
#pragma once

namespace vorq::svcman {

// Blocks until the process receives SIGINT or SIGTERM and returns the signal. Until
// then the two signals are caught (whichever thread they reach); afterwards their
// earlier handling is back. One caller at a time.
int WaitForTermination();

}  // namespace vorq::svcman
