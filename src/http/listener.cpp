#include "src/http/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"

namespace vorq::http {
namespace {

constexpr int kListenBacklog = 1024;
// Requests are answered in microseconds and never wait on a scan: two threads per
// address keep /status quick while a third client is slow to read its reply.
constexpr unsigned kThreadsPerAddress = 2;
// Room for the largest head we accept, its parsed header list and our reply.
constexpr size_t kConnectionMemory = 128 << 10;

constexpr std::array<std::string_view, 9> kMethods = {"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                                      "CONNECT", "OPTIONS", "TRACE", "PATCH"};

// Methods whose body a client expects to be read; another method with a body ends its
// connection, as its body was not meant for us.
bool bodyExpected(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

const char* header(MHD_Connection* connection, const char* name) {
  return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

unsigned long long contentLength(MHD_Connection* connection) {
  const char* text = header(connection, "Content-Length");
  return text ? std::strtoull(text, nullptr, 10) : 0;
}

// No IPv6 loopback on this machine: nobody can listen there either.
bool noIPv6Loopback(int err) { return err == EAFNOSUPPORT || err == EADDRNOTAVAIL; }

}  // namespace

int ListenOnLoopback(int family, int port, int backlog) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  int bound;
  if (family == AF_INET6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    addr.sin6_addr = in6addr_loopback;
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (bound != 0 || ::listen(fd, backlog) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// One request on a connection, from its request line to its reply.
struct Listener::Exchange {
  std::string target;  // as the client wrote it, query included
  bool head_seen = false;
  bool refused = false;       // answered without a handler
  bool body_awaited = false;  // the head announced a body
  bool close = false;         // the reply ends the connection
  unsigned long long body = 0;
};

Listener::Listener(Router router, ServerLimits limits, ClientSystem clients)
    : router_(std::move(router)),
      limits_(limits),
      clients_(std::move(clients)),
      table_(limits.connections, limits.stage_time) {}

Listener::~Listener() { closeSockets(); }

void Listener::closeSockets() {
  for (int fd : sockets_) ::close(fd);
  sockets_.clear();
}

Error Listener::Bind(int port) {
  closeSockets();
  port_ = port;
  const int v4 = ListenOnLoopback(AF_INET, port, kListenBacklog);
  if (v4 < 0) return SysError("listen tcp", format::Sprintf("127.0.0.1:%d", port), errno);
  sockets_.push_back(v4);
  const int v6 = ListenOnLoopback(AF_INET6, port, kListenBacklog);
  if (v6 >= 0) {
    sockets_.push_back(v6);
  } else if (const int err = errno; !noIPv6Loopback(err)) {
    closeSockets();
    return SysError("listen tcp", format::Sprintf("[::1]:%d", port), err);
  }
  return {};
}

Error Listener::ListenAndServe(int port) {
  if (Error err = Bind(port)) return err;
  return Serve();
}

Error Listener::Serve() {
  const std::string address = format::Sprintf("127.0.0.1:%d", port_);
  if (sockets_.empty()) return Error("control server on " + address + ": no port bound");
  const auto stage_seconds = std::chrono::ceil<std::chrono::seconds>(limits_.stage_time).count();
  std::vector<MHD_Daemon*> daemons;
  Error failed;
  for (int fd : sockets_) {
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_SUPPRESS_DATE_NO_CLOCK, 0, nullptr, nullptr, &onRequest, this,
        MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(fd), MHD_OPTION_THREAD_POOL_SIZE, kThreadsPerAddress,
        MHD_OPTION_THREAD_STACK_SIZE, limits_.thread_stack,
        // Dropped connections close a moment later; room for them keeps a new one from
        // being turned away meanwhile. The table holds the real limit.
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(2 * limits_.connections), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kConnectionMemory,
        // A client that stops reading its reply; the table bounds every other stall.
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(std::max<long long>(1, stage_seconds)),
        MHD_OPTION_URI_LOG_CALLBACK, &onRequestLine, this, MHD_OPTION_NOTIFY_COMPLETED, &onRequestDone, this,
        MHD_OPTION_NOTIFY_CONNECTION, &onConnection, this, MHD_OPTION_END);
    if (!daemon) {
      failed = SysError("serve", address, errno ? errno : EINVAL);
      break;
    }
    daemons.push_back(daemon);
  }
  // A running daemon owns its socket and closes it when stopped.
  sockets_.erase(sockets_.begin(), sockets_.begin() + static_cast<std::ptrdiff_t>(daemons.size()));
  closeSockets();
  if (!failed) {
    serving_.store(true, std::memory_order_release);
    table_.DropOverdueUntil(stop_.get_token());
    serving_.store(false, std::memory_order_release);
  }
  for (MHD_Daemon* daemon : daemons) MHD_stop_daemon(daemon);
  if (failed) return failed;
  return Error("control server on " + address + " stopped");
}

void* Listener::onRequestLine(void*, const char* target, MHD_Connection*) {
  auto* exchange = new Exchange;
  exchange->target = target;
  return exchange;
}

void Listener::onRequestDone(void* self, MHD_Connection* connection, void** exchange, MHD_RequestTerminationCode) {
  delete static_cast<Exchange*>(*exchange);
  *exchange = nullptr;
  static_cast<Listener*>(self)->table_.RequestDone(connection, ConnectionTable::Clock::now());
}

void Listener::onConnection(void* self, MHD_Connection* connection, void** peer, MHD_ConnectionNotificationCode what) {
  auto* listener = static_cast<Listener*>(self);
  if (what == MHD_CONNECTION_NOTIFY_CLOSED) {
    delete static_cast<Peer*>(*peer);
    *peer = nullptr;
    listener->table_.Closed(connection);
    return;
  }
  const int fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
  auto* found = new Peer{listener->clients_.owner(fd)};
  *peer = found;
  const bool trusted = found->uid && listener->clients_.Trusted(*found->uid);
  const ConnectionOwner owner{trusted, found->uid ? static_cast<int64_t>(*found->uid) : -1};
  listener->table_.Opened(connection, fd, ConnectionTable::Clock::now(), owner);
}

MHD_Result Listener::onRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                               const char* version, const char*, size_t* upload_size, void** exchange) {
  return static_cast<Listener*>(self)->request(connection, *static_cast<Exchange*>(*exchange), url, method, version,
                                               upload_size);
}

MHD_Result Listener::request(MHD_Connection* connection, Exchange& exchange, const char* url, const char* method,
                             const char* version, size_t* upload_size) {
  if (!exchange.head_seen) {
    exchange.head_seen = true;
    const unsigned status = refusal(connection, exchange, method, version);
    if (status == 0) {
      const bool has_body = header(connection, "Transfer-Encoding") || contentLength(connection) > 0;
      exchange.close = has_body && !bodyExpected(method);
      exchange.body_awaited = has_body;
      if (has_body) {
        table_.BodyAwaited(connection);
      } else {
        table_.RequestReceived(connection, ConnectionTable::Clock::now());
      }
      return MHD_YES;
    }
    table_.RequestReceived(connection, ConnectionTable::Clock::now());
    exchange.refused = true;
    httplib::Response res;
    res.status = static_cast<int>(status);
    return reply(connection, res, true);
  }
  if (*upload_size > 0) {
    // libmicrohttpd can reply only once the body is in, so a body that turns out too
    // long is still read to its end (within the stage time) and then refused.
    exchange.body += *upload_size;
    *upload_size = 0;
    return MHD_YES;
  }
  if (exchange.refused) return MHD_YES;
  if (exchange.body_awaited) table_.RequestReceived(connection, ConnectionTable::Clock::now());
  if (exchange.body > limits_.body_bytes) {
    exchange.refused = true;
    httplib::Response res;
    res.status = 413;
    return reply(connection, res, true);
  }

  httplib::Request req;
  req.method = method;
  req.path = url;
  req.target = exchange.target;
  req.version = version;
  MHD_get_connection_values_n(
      connection, MHD_HEADER_KIND,
      [](void* headers, MHD_ValueKind, const char* key, size_t key_size, const char* value, size_t value_size) {
        static_cast<httplib::Headers*>(headers)->emplace(std::string(key, key_size), std::string(value, value_size));
        return MHD_YES;
      },
      &req.headers);
  const auto* peer =
      static_cast<const Peer*>(MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)->socket_context);
  httplib::Response res;
  router_.Serve(req, res, *peer);
  return reply(connection, res, exchange.close);
}

unsigned Listener::refusal(MHD_Connection* connection, const Exchange& exchange, std::string_view method,
                           std::string_view version) const {
  if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end()) return 400;
  if (exchange.target.size() > limits_.head_bytes) return 414;
  struct Head {
    size_t lines = 0;
    size_t bytes;
  } head{0, method.size() + exchange.target.size() + version.size() + 4};
  MHD_get_connection_values_n(
      connection, MHD_HEADER_KIND,
      [](void* sum, MHD_ValueKind, const char*, size_t key_size, const char*, size_t value_size) {
        auto* h = static_cast<Head*>(sum);
        ++h->lines;
        h->bytes += key_size + value_size + 4;  // ": " and the line end
        return MHD_YES;
      },
      &head);
  if (head.lines > limits_.header_lines || head.bytes > limits_.head_bytes) return 431;
  if (contentLength(connection) > limits_.body_bytes) return 413;
  return 0;
}

MHD_Result Listener::reply(MHD_Connection* connection, const httplib::Response& res, bool close) const {
  MHD_Response* response =
      MHD_create_response_from_buffer(res.body.size(), const_cast<char*>(res.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  for (const auto& [name, value] : res.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  if (close) {
    MHD_add_response_header(response, "Connection", "close");
  } else {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limits_.stage_time).count();
    MHD_add_response_header(response, "Keep-Alive", format::Sprintf("timeout=%d", seconds).c_str());
  }
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(res.status), response);
  MHD_destroy_response(response);
  return queued;
}

}  // namespace vorq::http
