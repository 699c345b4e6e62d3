// http_abuse: a hostile local client of the control server, for scripts/bench-http.
//
//   http_abuse PORT SECONDS SLOW FLOOD
//
// Keeps SLOW connections open that each send one more byte of a request head every 10 s,
// and FLOOD connections that send header lines as fast as the server takes them; a
// connection the server closes is opened again at once. Ends after SECONDS and prints
// how often the server closed each kind.
#include <arpa/inet.h>
#include <fcntl.h>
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

struct Conn {
  int fd = -1;
  bool flood = false;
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
  if (argc != 5) {
    std::fputs("usage: http_abuse PORT SECONDS SLOW FLOOD\n", stderr);
    return 2;
  }
  const int port = std::stoi(argv[1]);
  const auto end = Clock::now() + std::chrono::seconds(std::stoi(argv[2]));
  const int slow = std::stoi(argv[3]);
  const int flood = std::stoi(argv[4]);
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);

  std::vector<Conn> conns(static_cast<size_t>(slow + flood));
  long reopened[2] = {0, 0};
  const std::string head = "GET /status HTTP/1.1\r\n";
  std::string lines;
  while (lines.size() < 65536) lines += "X-Flood: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
  auto open = [&](Conn& c) {
    c.fd = Open(port);
    c.next_byte = Clock::now();
    ::send(c.fd, head.data(), head.size(), MSG_NOSIGNAL);  // lost when not yet connected: the bytes below go on
  };
  for (size_t i = 0; i < conns.size(); ++i) {
    conns[i].flood = i >= static_cast<size_t>(slow);
    open(conns[i]);
  }
  std::vector<pollfd> polls(conns.size());
  char sink[4096];
  while (Clock::now() < end) {
    for (size_t i = 0; i < conns.size(); ++i) {
      polls[i] = {conns[i].fd, static_cast<short>(POLLIN | (conns[i].flood ? POLLOUT : 0)), 0};
    }
    ::poll(polls.data(), polls.size(), 100);
    const auto now = Clock::now();
    for (size_t i = 0; i < conns.size(); ++i) {
      Conn& c = conns[i];
      bool closed = (polls[i].revents & (POLLHUP | POLLERR)) != 0;
      if (polls[i].revents & POLLIN) closed = closed || ::recv(c.fd, sink, sizeof sink, 0) <= 0;
      if (!closed && c.flood && (polls[i].revents & POLLOUT)) {
        closed = ::send(c.fd, lines.data(), lines.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN;
      }
      if (!closed && !c.flood && now >= c.next_byte) {
        closed = ::send(c.fd, "X", 1, MSG_NOSIGNAL) < 0 && errno != EAGAIN && errno != ENOTCONN;
        c.next_byte = now + std::chrono::seconds(10);
      }
      if (closed) {
        ::close(c.fd);
        ++reopened[c.flood ? 1 : 0];
        open(c);
      }
    }
  }
  std::printf("abuse: slow connections closed by the server %ld times, flood connections %ld times\n", reopened[0],
              reopened[1]);
  return 0;
}
