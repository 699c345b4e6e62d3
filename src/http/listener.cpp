#include "src/http/listener.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <utility>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"
#include "src/http/connection_threads.h"

namespace vorq::http {
namespace {

constexpr auto kReadWriteTimeout = std::chrono::seconds(15);
constexpr time_t kKeepAliveSeconds = 15;
constexpr int kListenBacklog = 1024;

void reuseAddressOnly(socket_t sock) {
  const int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// httplib reads a body only for these methods; for the others an unread body would
// be taken for the connection's next request.
bool bodyIsRead(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

bool hasBody(const httplib::Request& req) {
  return req.has_header("Transfer-Encoding") || req.get_header_value<uint64_t>("Content-Length") > 0;
}

// Adjusts httplib's own request (non-const behind the const reference) before routing.
// Replies go out whole and as written: httplib would cut them to a Range header and
// compress them for an Accept-Encoding. A body that httplib leaves unread would be
// taken for the connection's next request, so that reply ends the connection.
void prepare(const httplib::Request& req) {
  auto& request = const_cast<httplib::Request&>(req);
  request.ranges.clear();
  request.headers.erase("Accept-Encoding");
  if (!bodyIsRead(req.method) && hasBody(req)) {
    request.headers.erase("Connection");
    request.set_header("Connection", "close");
  }
}

}  // namespace

Listener::Listener(Router router) : router_(std::move(router)) {
  set_read_timeout(kReadWriteTimeout);
  set_write_timeout(kReadWriteTimeout);
  set_keep_alive_timeout(kKeepAliveSeconds);
  set_keep_alive_max_count(std::numeric_limits<size_t>::max());
  set_tcp_nodelay(true);
  set_socket_options(reuseAddressOnly);
  new_task_queue = [] { return new ConnectionThreads; };

  // The pre-routing handler runs before httplib reads a body, so it answers only
  // requests without one; the others come back through the handlers below once their
  // body can be read.
  set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (bodyIsRead(req.method) && hasBody(req)) return HandlerResponse::Unhandled;
    route(req, res);
    return HandlerResponse::Handled;
  });
  // [\s\S]: a percent-decoded path may hold a line feed, which "." does not match.
  const std::string any_path = "[\\s\\S]*";
  auto drain_then_route = [this](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& body) {
    // A body that cannot be read (broken chunks, a client gone quiet) is answered by
    // httplib with 400; no endpoint runs for it.
    if (!body([](const char*, size_t) { return true; })) return;
    route(req, res);
  };
  Post(any_path, drain_then_route);
  Put(any_path, drain_then_route);
  Patch(any_path, drain_then_route);
  Delete(any_path, drain_then_route);
}

void Listener::route(const httplib::Request& req, httplib::Response& res) const {
  prepare(req);
  router_.Serve(req, res);
}

Error Listener::ListenAndServe(const std::string& host, int port) {
  const std::string address = format::Sprintf("%s:%d", host, port);
  errno = 0;
  if (!bind_to_port(host, port)) {
    return Error(SysErrorText("listen tcp", address, errno ? errno : EADDRNOTAVAIL));
  }
  // httplib listens with a backlog of 5; under a burst of clients the kernel would drop
  // connection attempts and the clients would retry a second later.
  ::listen(svr_sock_, kListenBacklog);
  bound_.store(true, std::memory_order_release);
  if (listen_after_bind()) return Error("control server on " + address + " stopped");
  return Error("control server on " + address + " stopped accepting connections");
}

void Listener::Stop() { stop(); }

}  // namespace vorq::http
