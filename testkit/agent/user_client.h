// Clients of the control port that belong to another user: a child process that runs as
// that user, so that the kernel names it as the owner of its sockets. Root only.
#pragma once

#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "testkit/agent/control_client.h"

namespace vorq::testkit {

// A child process, running as `uid` (and group `uid`, no other groups), makes
// `connections` connections to 127.0.0.1:port (of `family` AF_INET6: [::1]:port) and sends `request` on each (nothing
// when it is empty); then, as `then` says, it reads one reply on the first connection and hands it back, closes each
// connection at once, keeps them open, or reads one reply on each before it makes the next and hands them all back.
// Connections it does not close stay open until this object goes. The child allocates nothing: the test process may
// have threads.
class UserClient {
 public:
  enum class Then { kReadReply, kClose, kHold, kReadEachReply };

  UserClient(uid_t uid, int port, std::string request, Then then, int connections = 1, int family = AF_INET)
      : request_(std::move(request)) {
    int result[2], hold[2];
    if (::pipe(result) != 0 || ::pipe(hold) != 0) std::abort();
    pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
      ::close(result[0]);
      ::close(hold[1]);
      runChild(uid, port, family, then, connections, result[1], hold[0]);
    }
    pid_ = pid;
    ::close(result[1]);
    ::close(hold[0]);
    result_ = result[0];
    hold_ = hold[1];
  }

  ~UserClient() {
    ::close(result_);
    ::close(hold_);  // lets the child end
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  UserClient(const UserClient&) = delete;
  UserClient& operator=(const UserClient&) = delete;

  // Waits until the child has sent (and read) what it was told; the replies it read, if
  // any. "child failed: ..." when it could not become the user or connect.
  std::string Done() {
    if (done_) return reply_;
    char buf[4096];
    for (ssize_t n; (n = ::read(result_, buf, sizeof buf)) > 0;) reply_.append(buf, static_cast<size_t>(n));
    done_ = true;
    return reply_;
  }

 private:
  [[noreturn]] void runChild(uid_t uid, int port, int family, Then then, int connections, int result, int hold) {
    auto fail = [result](const char* what) {
      writeAll(result, "child failed: ", 14);
      writeAll(result, what, std::strlen(what));
      ::_exit(1);
    };
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) {
      fail("cannot become the user");
    }
    // Our replies are short: a head and a small body, all read by the time the
    // connection is closed or the body's length has come.
    static char reply[16384];
    size_t got = 0;
    int first = -1;
    for (int i = 0; i < connections; ++i) {
      const int fd = ::socket(family, SOCK_STREAM, 0);
      sockaddr_in v4 = Loopback(port);
      sockaddr_in6 v6{};
      v6.sin6_family = AF_INET6;
      v6.sin6_port = htons(static_cast<uint16_t>(port));
      v6.sin6_addr = in6addr_loopback;
      const bool connected = family == AF_INET6 ? ::connect(fd, reinterpret_cast<sockaddr*>(&v6), sizeof v6) == 0
                                                : ::connect(fd, reinterpret_cast<sockaddr*>(&v4), sizeof v4) == 0;
      if (!connected) fail("cannot connect");
      if (!request_.empty()) ::send(fd, request_.data(), request_.size(), MSG_NOSIGNAL);
      if (then == Then::kClose) ::close(fd);
      if (then == Then::kReadEachReply) got = readReply(fd, reply, sizeof reply, got);
      if (i == 0) first = fd;
    }
    if (then == Then::kReadReply) got = readReply(first, reply, sizeof reply, got);
    writeAll(result, reply, got);
    ::close(result);
    char byte;
    while (::read(hold, &byte, 1) > 0) {
    }
    ::_exit(0);
  }

  // Reads one reply on `fd` into reply[got..size); returns where the text read ends.
  static size_t readReply(int fd, char* reply, size_t size, size_t got) {
    const size_t start = got;
    for (ssize_t n; got < size && (n = ::recv(fd, reply + got, size - got, 0)) > 0;) {
      got += static_cast<size_t>(n);
      if (replyComplete(std::string_view(reply + start, got - start))) break;
    }
    return got;
  }

  static void writeAll(int fd, const char* bytes, size_t size) {
    for (ssize_t n; size > 0 && (n = ::write(fd, bytes, size)) > 0; bytes += n, size -= static_cast<size_t>(n)) {
    }
  }

  static bool replyComplete(std::string_view text) {
    const size_t head_end = text.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return false;
    size_t length = 0;
    const size_t at = text.find("Content-Length: ");
    if (at != std::string_view::npos && at < head_end) length = std::strtoul(text.data() + at + 16, nullptr, 10);
    return text.size() >= head_end + 4 + length;
  }

  std::string request_;
  pid_t pid_ = -1;
  int result_ = -1;
  int hold_ = -1;
  bool done_ = false;
  std::string reply_;
};

}  // namespace vorq::testkit
