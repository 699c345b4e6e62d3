// A client for the control server's tests: a raw TCP connection for requests that no
// HTTP client would send, a free port in the control range, and bounded waiting.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <string_view>

#include "testkit/base/wait_for.h"

namespace vorq::testkit {

using namespace std::chrono_literals;

inline sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// An offset n whose port 50000 + n nobody listens on right now.
inline int FreePortOffset() {
  std::mt19937 gen(std::random_device{}());
  std::uniform_int_distribution<int> offset(0, 9999);
  for (;;) {
    const int n = offset(gen);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = Loopback(50000 + n);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return n;
  }
}

class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr = Loopback(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // One response: its head and a body of the Content-Length it announces; less when
  // the server closes the connection (closed() is then true) or `timeout` passes.
  std::string ReadResponse(std::chrono::milliseconds timeout = 10s) {
    std::string got;
    closed_ = readSome(got, timeout, [](const std::string& text) {
      const size_t head_end = text.find("\r\n\r\n");
      if (head_end == std::string::npos) return false;
      size_t length = 0;
      const size_t at = text.find("Content-Length: ");
      if (at != std::string::npos && at < head_end) length = std::stoul(text.substr(at + 16));
      return text.size() >= head_end + 4 + length;
    });
    return got;
  }

  bool closed() const { return closed_; }

 private:
  // Reads until `complete` says so or time runs out (false), or the peer closes (true).
  template <class Complete>
  bool readSome(std::string& got, std::chrono::milliseconds timeout, Complete complete) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!complete(got)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
      got.append(buf, static_cast<size_t>(n));
    }
    return false;
  }

  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

}  // namespace vorq::testkit
