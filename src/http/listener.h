// The HTTP layer under the control server: libmicrohttpd on the loopback addresses,
// wired so that our router answers every request.
//
// Requests and replies reach the router as httplib's Request and Response records, the
// form our handlers are written against; httplib itself serves nothing here. Its
// compiled server cannot bound how long a request head may take, how many header lines
// it has, or how many connections are open, so libmicrohttpd reads the requests: a few
// threads over epoll on small stacks, a memory cap per connection, and our
// ConnectionTable deciding which connection goes when clients crowd in or stall.
//
// Settings: the limits of ServerLimits; kept-alive connections with no cap on their
// requests, answered with "Keep-Alive: timeout=15"; no Date header; a listen backlog of
// 1024; SO_REUSEADDR without SO_REUSEPORT, so a port that another process listens on
// fails to bind instead of being shared. Replies go out whole and uncompressed.
//
// Each connection's owner (the user at the client's end) is looked up once, when it is
// accepted; the table caps the connections of untrusted users by it, and each request
// reaches the router with it.
//
// Request bodies are read to their end and dropped before routing: no endpoint uses one.
// Methods outside HTTP's own list get 400, a head over the limits 431, a body over the
// limit 413; those replies close the connection and no handler runs.
#pragma once

#include <microhttpd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "src/http/clients.h"
#include "src/http/connection_table.h"
#include "src/http/router.h"

namespace vorq::http {

// The bounds the control server puts on its clients, so that no local user can hold
// its connections, its memory or the process's descriptors.
struct ServerLimits {
  // Connections open at once; a further one makes room (see ConnectionTable).
  size_t connections = 64;
  // Each stage of a connection must end within this time: a request, head and body,
  // from the moment the connection opened or its previous reply went out, and its reply
  // from the moment the request had arrived.
  std::chrono::steady_clock::duration stage_time = std::chrono::seconds(15);
  size_t header_lines = 100;
  // Request line and header lines together.
  size_t head_bytes = 64 << 10;
  // A longer body gets 413 and the connection is closed; nothing runs for it.
  size_t body_bytes = 1 << 20;
  // Stack of each thread that serves connections: a 32-bit process has room for few
  // threads of the usual 8 MiB. The deepest request path needs far less (measured under
  // ASan by scripts/bench-http-stack).
  size_t thread_stack = 256 << 10;
};

// A listening TCP socket on a loopback address, and nothing else: the control server's
// ports are reachable from this machine only. Listens on port `port` of the loopback
// address of `family` (AF_INET: 127.0.0.1, AF_INET6: ::1 only, not the mapped IPv4
// address) with SO_REUSEADDR but not SO_REUSEPORT, so that a port another process
// listens on fails to bind rather than being shared. The descriptor, or -1 with errno set.
int ListenOnLoopback(int family, int port, int backlog);

class Listener {
 public:
  explicit Listener(Router router, ServerLimits limits = {}, ClientSystem clients = {});
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds 127.0.0.1:port and, where the machine has an IPv6 loopback, [::1]:port, so
  // that no other process can take the port on either. When either is taken nothing
  // stays bound and the error says which: "listen tcp 127.0.0.1:50042: Address already
  // in use", "listen tcp [::1]:50042: ...".
  Error Bind(int port);

  // Serves on the bound port until Stop. Returns why serving ended.
  Error Serve();

  // Bind, then Serve.
  Error ListenAndServe(int port);

  // True once Serve accepts connections.
  bool Serving() const { return serving_.load(std::memory_order_acquire); }

  // Connections open and not yet dropped.
  size_t Connections() const { return table_.Live(); }

  // Ends Serve (also one that has not begun yet); waits for nothing.
  void Stop() { stop_.request_stop(); }

 private:
  struct Exchange;

  static MHD_Result onRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                              const char* version, const char* upload, size_t* upload_size, void** exchange);
  static void* onRequestLine(void* self, const char* target, MHD_Connection* connection);
  static void onRequestDone(void* self, MHD_Connection* connection, void** exchange, MHD_RequestTerminationCode why);
  static void onConnection(void* self, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode what);

  MHD_Result request(MHD_Connection* connection, Exchange& exchange, const char* url, const char* method,
                     const char* version, size_t* upload_size);
  // The head's own checks; a refusal's status, or 0 when the request may go on.
  unsigned refusal(MHD_Connection* connection, const Exchange& exchange, std::string_view method,
                   std::string_view version) const;
  MHD_Result reply(MHD_Connection* connection, const httplib::Response& res, bool close) const;
  void closeSockets();

  Router router_;
  ServerLimits limits_;
  ClientSystem clients_;
  ConnectionTable table_;
  int port_ = 0;
  std::vector<int> sockets_;  // bound and listening, each served by one daemon
  std::stop_source stop_;
  std::atomic<bool> serving_{false};
};

}  // namespace vorq::http
