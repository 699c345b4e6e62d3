/*
 * Starts a command with a pipe for its output, reads the pipe to its end, then waits for the child
 * and turns its exit status into an Error. Reading comes before waiting, because a child that
 * fills the pipe would otherwise block and never exit. Failures to start and failures of the
 * command itself share one message format, built by Failure.
 */
#include "lib/svcman/command_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "lib/base/format.h"
#include "lib/daemon/spawn.h"

namespace vorq::svcman {
namespace {

// Enough of a tool's output to tell an administrator why it failed.
constexpr size_t kKeptOutput = 4096;

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

class SystemRunner final : public CommandRunner {
 public:
  CommandResult Run(const std::vector<std::string>& argv) override {
    CommandResult result;
    if (argv.empty()) {
      result.err = Error("run: no command given");
      return result;
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
      result.err = Failure(argv, std::generic_category().message(errno));
      return result;
    }
    daemon::SpawnOptions options;
    options.output_fd = out[1];
    // The parent's copy of the write end is closed right after this, even on failure: while it
    // stayed open, the read loop would never see the end of the output.
    const daemon::Spawned spawned = daemon::Spawn(argv, options);
    ::close(out[1]);
    if (spawned.error != 0) {
      ::close(out[0]);
      result.err = Failure(argv, std::generic_category().message(spawned.error));
      return result;
    }

    char buf[1024];
    for (;;) {
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // The limit is tested before a whole chunk is added, so the text can exceed it: 4095 bytes
      // kept plus a read of 1024 gives 5119. Beyond the limit the loop still reads and drops the
      // data, which keeps the child from blocking on a full pipe.
      if (result.output.size() < kKeptOutput) result.output.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(spawned.pid, &status, 0) < 0) {
      if (errno != EINTR) {
        result.err = Failure(argv, std::generic_category().message(errno));
        return result;
      }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      result.err = Failure(argv, format::Sprintf("exit status %d", WEXITSTATUS(status)), result.output);
    } else if (WIFSIGNALED(status)) {
      result.err = Failure(argv, format::Sprintf("killed by signal %d", WTERMSIG(status)), result.output);
    }
    return result;
  }

 private:
  // `["/usr/bin/systemctl" "enable" "vorq.service"]: exit status 1: <what it said>`
  static Error Failure(const std::vector<std::string>& argv, const std::string& why, const std::string& output = "") {
    std::string text = format::Sprintf("%q: %s", argv, why);
    std::string said = Trimmed(output);
    if (!said.empty()) text += ": " + said;
    return Error(text);
  }
};

}  // namespace

std::shared_ptr<CommandRunner> NewSystemRunner() { return std::make_shared<SystemRunner>(); }

}  // namespace vorq::svcman
