// vorq-orgd: a small organisation server on 127.0.0.1 for tests and demos.
//
// It answers the agent's blacklist query from a JSON file of rows and accepts its finding
// reports, checks the access token, records every request as one JSON line, and can be
// switched into fault modes while it runs (see mode.h). Once it listens it prints
//   vorq-orgd listening on https://127.0.0.1:PORT
// on standard output. SIGTERM or SIGINT stop it.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/flags/flags.h"
#include "tools/orgd/certificate.h"
#include "tools/orgd/handler.h"

namespace {

using vorq::orgd::Identity;

int Fail(const std::string& message) {
  std::fprintf(stderr, "vorq-orgd: %s\n", message.c_str());
  return 1;
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Whole or not at all: a script polling for the file never reads half of it.
bool WriteFile(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  vorq::flags::FlagSet options("vorq-orgd");
  std::string& port_text = options.String("port", "0", "TCP port on 127.0.0.1; 0 picks a free one");
  std::string& token_file = options.String("token-file", "", "file whose first line is the accepted token");
  std::string& blacklist = options.String("blacklist", "", "JSON file: array of blacklist rows");
  std::string& control = options.String("control", "", "file holding the fault mode");
  std::string& requests =
      options.String("requests", "", "file the request records are appended to (default: standard error)");
  std::string& cert_path = options.String("cert", "", "PEM certificate (default: a new self-signed one)");
  std::string& key_path = options.String("key", "", "PEM private key for -cert");
  std::string& ca_out =
      options.String("ca-out", "", "write the server certificate (PEM) here, for the client's VORQ_ORG_CA");
  std::string& port_file = options.String("port-file", "", "write the chosen port here");
  switch (options.Parse(std::vector<std::string>(argv + 1, argv + argc))) {
    case vorq::flags::ParseResult::kOk: break;
    case vorq::flags::ParseResult::kHelp: std::fputs(options.Usage().c_str(), stderr); return 0;
    case vorq::flags::ParseResult::kError:
      std::fputs((options.error() + "\n" + options.Usage()).c_str(), stderr);
      return 2;
  }
  if (token_file.empty()) return Fail("-token-file is required");
  int port = 0;
  try {
    port = std::stoi(port_text);
  } catch (const std::exception&) {
    return Fail("-port is not a number: " + port_text);
  }

  Identity id = cert_path.empty() ? vorq::orgd::MakeSelfSigned() : vorq::orgd::LoadIdentity(cert_path, key_path);
  if (!id.cert || !id.key) return Fail("no certificate: " + vorq::orgd::OpenSslError());
  if (!ca_out.empty() && !WriteFile(ca_out, vorq::orgd::CertificatePem(id.cert.get()))) {
    return Fail("cannot write " + ca_out);
  }
  std::FILE* record = requests.empty() ? stderr : std::fopen(requests.c_str(), "a");
  if (!record) return Fail("cannot open " + requests);

  // Signals are taken by sigwait below; every thread started from here inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  vorq::orgd::Handler handler({FirstLine(token_file), blacklist, control, record});
  httplib::SSLServer server(id.cert.get(), id.key.get());
  if (!server.is_valid()) return Fail("TLS set-up failed: " + vorq::orgd::OpenSslError());
  // SO_REUSEADDR alone: a port already taken must fail to bind, not be shared.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_keep_alive_max_count(1);
  server.set_tcp_nodelay(true);
  const auto serve = [&handler](const httplib::Request& req, httplib::Response& res) { handler.Serve(req, res); };
  server.Post(R"([\s\S]*)", serve);
  server.Get(R"([\s\S]*)", serve);

  const int bound =
      port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return Fail("cannot listen on 127.0.0.1:" + port_text);
  if (!port_file.empty() && !WriteFile(port_file, std::to_string(bound) + "\n")) {
    return Fail("cannot write " + port_file);
  }
  std::thread listener([&server] { server.listen_after_bind(); });
  // The socket already listens: a client that reads this line can connect.
  std::printf("vorq-orgd listening on https://127.0.0.1:%d\n", bound);
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  alarm(10);  // a shutdown that hangs ends by SIGALRM's default action
  handler.Stop();
  server.stop();
  listener.join();
  if (record != stderr) std::fclose(record);
  return 0;
}
