// The HTTP layer under the control server: httplib set up for a small loopback service
// and wired so that our router answers every request.
//
// Settings: read and write time-outs of 15 s, kept-alive connections idle up to 15 s
// with no cap on their requests, TCP_NODELAY, one thread per connection, a listen
// backlog of 1024, and SO_REUSEADDR without SO_REUSEPORT, so a port that another
// process listens on fails to bind instead of being shared. Replies go out whole and
// uncompressed, whatever Range or Accept-Encoding the request carries.
//
// Request bodies are read to their end and dropped before routing: no endpoint uses
// one, and reading leaves the connection in step for its next request.
#pragma once

#include <httplib.h>

#include <atomic>
#include <string>

#include "lib/base/error.h"
#include "src/http/router.h"

namespace vorq::http {

class Listener : public httplib::Server {
 public:
  explicit Listener(Router router);

  // Binds host:port and serves until Stop or a failed accept. Returns why serving
  // ended: "listen tcp 127.0.0.1:50042: Address already in use" and the like.
  Error ListenAndServe(const std::string& host, int port);

  // True once ListenAndServe has bound its port and accepts connections. Reading it
  // also orders what the serving thread did before, such as opening the listening
  // socket, before what the caller does next (httplib's own flag is invisible to the
  // thread sanitizer).
  bool Serving() const { return bound_.load(std::memory_order_acquire) && is_running(); }

  // Ends ListenAndServe once Serving() is true; waits for nothing.
  void Stop();

 private:
  void route(const httplib::Request& req, httplib::Response& res) const;

  Router router_;
  std::atomic<bool> bound_{false};
};

}  // namespace vorq::http
