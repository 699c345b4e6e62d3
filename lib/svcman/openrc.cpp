#include "lib/base/format.h"
#include "lib/svcman/init_system.h"
#include "lib/svcman/shell_quote.h"

namespace vorq::svcman {
namespace {

// start() is written out rather than left to openrc-run's command/command_args, which
// pass through eval: plain quoted words here reach start-stop-daemon as they are.
constexpr char kScript[] = R"script(#!/sbin/openrc-run
# %s
description=%s
pidfile="/run/${RC_SVCNAME}.pid"

start() {
    ebegin "Starting ${RC_SVCNAME}"
    start-stop-daemon --start --background --make-pidfile --pidfile "$pidfile" \
        --exec %s -- %s
    eend $?
}

stop() {
    ebegin "Stopping ${RC_SVCNAME}"
    start-stop-daemon --stop --pidfile "$pidfile"
    eend $?
}
)script";

class OpenRC final : public InitSystem {
 public:
  std::string_view Name() const override { return "openrc"; }
  std::string_view Title() const override { return "OpenRC"; }
  std::string FilePath(const Config& config) const override { return "/etc/init.d/" + config.Name; }
  mode_t FileMode() const override { return 0755; }

  TextResult Render(const Config& config, const std::string& executable) const override {
    // The display name lands in a shell comment without quoting, so it must be a single line.
    // Arguments {"-service", "run"} end the command as -- '-service' 'run', where the "--" keeps
    // start-stop-daemon from taking "-service" as its own option.
    return {format::Sprintf(kScript, config.DisplayName, ShellQuote(config.Description), ShellQuote(executable),
                            ShellWords(config.Arguments)),
            {}};
  }

  Error Enable(const Config& config, const Host& host) const override {
    return RunTool(host, "rc-update", {"add", config.Name, "default"});
  }
  Error Disable(const Config& config, const Host& host) const override {
    return RunTool(host, "rc-update", {"del", config.Name, "default"});
  }
  // Removing the script leaves no manager state to reload, unlike systemd's daemon-reload.
  Error Forget(const Config&, const Host&) const override { return {}; }
  Error Control(const Config& config, const Host& host, std::string_view verb) const override {
    return RunTool(host, "rc-service", {config.Name, std::string(verb)});
  }
};

}  // namespace

std::unique_ptr<InitSystem> NewOpenRC() { return std::make_unique<OpenRC>(); }

}  // namespace vorq::svcman
