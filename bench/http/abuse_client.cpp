// http_abuse: a hostile local client of the control server, for scripts/bench-http.
//
//   http_abuse PORT SECONDS SLOW FLOOD BODIES [UID]
//
// Keeps SLOW connections open that each send one more byte of a request head every 10 s,
// FLOOD connections that send header lines as fast as the server takes them, and BODIES
// connections that announce a body of 1,000,000 bytes and send one byte of it every
// 0.5 s; a connection the server closes is opened again at once. With UID it first
// becomes that user (and group), as a local user without privileges would be. Ends
// after SECONDS and prints how often the server closed each kind.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum Kind { kSlow, kFlood, kBody };

struct Conn {
  int fd = -1;
  Kind kind = kSlow;
  Clock::time_point next_byte;
};

int Open(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);  // completes in the background
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fputs("usage: http_abuse PORT SECONDS SLOW FLOOD BODIES [UID]\n", stderr);
    return 2;
  }
  const int port = std::stoi(argv[1]);
  const auto end = Clock::now() + std::chrono::seconds(std::stoi(argv[2]));
  const int counts[3] = {std::stoi(argv[3]), std::stoi(argv[4]), std::stoi(argv[5])};
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  if (argc == 7) {
    const auto uid = static_cast<uid_t>(std::stoul(argv[6]));
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) {
      std::perror("http_abuse: cannot become the user");
      return 2;
    }
  }

  std::vector<Conn> conns;
  for (Kind kind : {kSlow, kFlood, kBody})
    conns.resize(conns.size() + static_cast<size_t>(counts[kind]), Conn{-1, kind, {}});
  long reopened[3] = {0, 0, 0};
  const std::string heads[3] = {"GET /status HTTP/1.1\r\n", "GET /status HTTP/1.1\r\n",
                                "POST /check HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n"};
  std::string lines;
  while (lines.size() < 65536) lines += "X-Flood: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
  auto open = [&](Conn& c) {
    c.fd = Open(port);
    c.next_byte = Clock::now();
    // Lost when not yet connected: the bytes below go on.
    ::send(c.fd, heads[c.kind].data(), heads[c.kind].size(), MSG_NOSIGNAL);
  };
  for (Conn& c : conns) open(c);
  std::vector<pollfd> polls(conns.size());
  char sink[4096];
  while (Clock::now() < end) {
    for (size_t i = 0; i < conns.size(); ++i) {
      polls[i] = {conns[i].fd, static_cast<short>(POLLIN | (conns[i].kind == kFlood ? POLLOUT : 0)), 0};
    }
    ::poll(polls.data(), polls.size(), 100);
    const auto now = Clock::now();
    for (size_t i = 0; i < conns.size(); ++i) {
      Conn& c = conns[i];
      bool closed = (polls[i].revents & (POLLHUP | POLLERR)) != 0;
      if (polls[i].revents & POLLIN) closed = closed || ::recv(c.fd, sink, sizeof sink, 0) <= 0;
      if (!closed && c.kind == kFlood && (polls[i].revents & POLLOUT)) {
        closed = ::send(c.fd, lines.data(), lines.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN;
      }
      if (!closed && c.kind != kFlood && now >= c.next_byte) {
        closed = ::send(c.fd, "X", 1, MSG_NOSIGNAL) < 0 && errno != EAGAIN && errno != ENOTCONN;
        c.next_byte = now + (c.kind == kSlow ? std::chrono::milliseconds(10000) : std::chrono::milliseconds(500));
      }
      if (closed) {
        ::close(c.fd);
        ++reopened[c.kind];
        open(c);
      }
    }
  }
  std::printf(
      "abuse: slow connections closed by the server %ld times, flood connections %ld times, slow bodies %ld times\n",
      reopened[kSlow], reopened[kFlood], reopened[kBody]);
  return 0;
}
