#include "testkit/agent/org_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "src/oa/endpoint.h"
#include "testkit/base/build_path.h"

extern char** environ;

namespace vorq::testkit {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);

// Replaces the file whole, so the server never reads a half-written one.
void WriteAtomically(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << text;
  std::filesystem::rename(tmp, path);
}

// The first line the child prints, read within the start limit.
std::string ReadFirstLine(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      throw std::runtime_error("vorq-orgd did not start listening in time");
    }
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("vorq-orgd exited before listening");
    line.append(buf, static_cast<size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

}  // namespace

OrgServer::OrgServer(const std::string& dir, const std::string& token) : dir_(dir) {
  std::filesystem::create_directories(dir_);
  WriteAtomically(dir_ + "/token", token + "\n");
  WriteAtomically(dir_ + "/mode", "ok\n");
  SetRows(nlohmann::json::array());
  std::filesystem::remove(dir_ + "/requests.jsonl");

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  const std::string program = BuildPath(VORQ_ORGD_BINARY);
  const std::vector<std::string> args = {program,
                                         "-token-file",
                                         dir_ + "/token",
                                         "-blacklist",
                                         dir_ + "/rows.json",
                                         "-control",
                                         dir_ + "/mode",
                                         "-requests",
                                         dir_ + "/requests.jsonl",
                                         "-ca-out",
                                         ca_file()};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  out_fd_ = pipe_fds[0];
  if (rc != 0) {
    ::close(out_fd_);
    throw std::runtime_error("cannot start " + program);
  }
  try {
    const std::string line = ReadFirstLine(out_fd_);
    port_ = std::stoi(line.substr(line.rfind(':') + 1));
  } catch (...) {
    Stop();
    throw;
  }
}

OrgServer::~OrgServer() { Stop(); }

void OrgServer::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);  // bounded: the server ends itself 10 s after SIGTERM at the latest
    pid_ = -1;
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  out_fd_ = -1;
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string OrgServer::url() const { return "https://127.0.0.1:" + std::to_string(port_); }

void OrgServer::SetRows(const nlohmann::json& rows) const { WriteAtomically(dir_ + "/rows.json", rows.dump()); }

void OrgServer::SetMode(const std::string& mode) const { WriteAtomically(dir_ + "/mode", mode + "\n"); }

std::vector<nlohmann::json> OrgServer::Requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_ + "/requests.jsonl");
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

CurrentServer::CurrentServer()
    : settings_(config::LoadSettings([](const char* name) { return std::getenv(name); }, ::geteuid()).settings),
      server_(oa::ServerOf(settings_)) {}

}  // namespace vorq::testkit
