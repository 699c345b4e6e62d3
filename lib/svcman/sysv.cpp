#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "lib/base/format.h"
#include "lib/svcman/init_system.h"
#include "lib/svcman/shell_quote.h"

namespace vorq::svcman {
namespace {

// The program writes its own log file and copies it to standard output: the script
// sends that copy to the null device and keeps only standard error, where the service
// logger writes when no manager adopted the process. A start waits until the program is
// through its own start (Config::PidFile), so that one that ends there is reported.
constexpr char kScript[] = R"script(#!/bin/sh
# %s
# chkconfig: 2345 50 02
# description: %s
### BEGIN INIT INFO
# Provides:          %s
# Required-Start:    $local_fs $remote_fs $network $syslog
# Required-Stop:     $local_fs $remote_fs $network $syslog
# Default-Start:     2 3 4 5
# Default-Stop:      0 1 6
# Short-Description: %s
# Description:       %s
### END INIT INFO

name=%s
pid_file="/var/run/$name.pid"
err_log="/var/log/$name.err"
lock_file=%s

is_running() {
    [ -f "$pid_file" ] && kill -0 "$(cat "$pid_file")" 2>/dev/null
}

# Whether process $1 is through its start: the program's own PID lock names it. Without
# a lock file to look at, as soon as it runs.
has_started() {
    [ -z "$lock_file" ] || [ "$(cat "$lock_file" 2>/dev/null)" = "$1" ]
}

case "$1" in
    start)
        if is_running; then
            echo "$name is already running"
            exit 0
        fi
        logged=0
        [ ! -f "$err_log" ] || logged=$(wc -c <"$err_log")
        echo "Starting $name"
        %s </dev/null >/dev/null 2>>"$err_log" &
        pid=$!
        echo "$pid" >"$pid_file"
        # Refused settings or a lock that another instance holds end it at once.
        waited=0
        until has_started "$pid"; do
            if ! kill -0 "$pid" 2>/dev/null; then
                wait "$pid"
                status=$?
                rm -f "$pid_file"
                echo "$name ended during its start with status $status; what it said is in $err_log:" >&2
                tail -c +"$((logged + 1))" "$err_log" >&2
                holder=$(cat "$lock_file" 2>/dev/null)
                if [ -n "$holder" ] && kill -0 "$holder" 2>/dev/null; then
                    echo "$lock_file names process $holder: another instance runs from the same home" >&2
                fi
                exit 1
            fi
            if [ "$waited" -ge 30 ]; then
                echo "$name (process $pid) has not finished its start within 30 seconds; see $err_log" >&2
                exit 1
            fi
            sleep 1
            waited=$((waited + 1))
        done
        ;;
    stop)
        if ! is_running; then
            echo "$name is not running"
            exit 0
        fi
        echo "Stopping $name"
        kill "$(cat "$pid_file")"
        i=0
        while is_running && [ "$i" -lt 10 ]; do
            sleep 1
            i=$((i + 1))
        done
        if is_running; then
            echo "$name did not stop within 10 seconds"
            exit 1
        fi
        rm -f "$pid_file"
        ;;
    restart)
        "$0" stop && "$0" start
        ;;
    status)
        if is_running; then
            echo "$name is running"
        else
            echo "$name is stopped"
            exit 3
        fi
        ;;
    *)
        echo "Usage: $0 {start|stop|restart|status}"
        exit 2
        ;;
esac
)script";

// Without update-rc.d or chkconfig: the links those tools would make.
constexpr int kStartLevels[] = {2, 3, 4, 5};
// Together with the start levels this covers 0 to 6 without overlap. Both lists repeat what the
// script's header tells the tools, so they must change along with it.
constexpr int kStopLevels[] = {0, 1, 6};

// The numbers match the script's chkconfig line: 50 for starting, 02 for stopping. For a service
// named agent, level 3 with 'S' gives /etc/rc3.d/S50agent and level 0 with 'K' gives
// /etc/rc0.d/K02agent, before HostPath is applied. Enable and Disable both build their paths here,
// so removal finds what was linked.
std::string LinkPath(const Host& host, int level, char kind, const Config& config) {
  return HostPath(host, format::Sprintf("/etc/rc%d.d/%c%s%s", level, kind, kind == 'S' ? "50" : "02", config.Name));
}

class SysV final : public InitSystem {
 public:
  std::string_view Name() const override { return "sysv"; }
  std::string_view Title() const override { return "SysV init"; }
  std::string FilePath(const Config& config) const override { return "/etc/init.d/" + config.Name; }
  mode_t FileMode() const override { return 0755; }

  TextResult Render(const Config& config, const std::string& executable) const override {
    std::vector<std::string> command = config.Arguments;
    command.insert(command.begin(), executable);
    return {
        format::Sprintf(kScript, config.DisplayName, config.Description, config.Name, config.DisplayName,
                        config.Description, ShellQuote(config.Name), ShellQuote(config.PidFile), ShellWords(command)),
        {}};
  }

  Error Enable(const Config& config, const Host& host) const override {
    if (!FindTool(host, "update-rc.d").empty()) return RunTool(host, "update-rc.d", {config.Name, "defaults"});
    if (!FindTool(host, "chkconfig").empty()) return RunTool(host, "chkconfig", {"--add", config.Name});
    // The link is relative to its own directory: from /etc/rc3.d it leads to /etc/init.d, also
    // when the host's paths lie under another root.
    const std::string target = "../init.d/" + config.Name;
    for (int level : kStartLevels) {
      // The first failure ends the work and leaves earlier links in place. A link that already
      // exists counts as a failure, since symlink does not replace it.
      if (Error err = Link(target, LinkPath(host, level, 'S', config))) return err;
    }
    for (int level : kStopLevels) {
      if (Error err = Link(target, LinkPath(host, level, 'K', config))) return err;
    }
    return {};
  }

  Error Disable(const Config& config, const Host& host) const override {
    // With -f the links are removed even while the script is still in /etc/init.d.
    if (!FindTool(host, "update-rc.d").empty()) return RunTool(host, "update-rc.d", {"-f", config.Name, "remove"});
    if (!FindTool(host, "chkconfig").empty()) return RunTool(host, "chkconfig", {"--del", config.Name});
    // Unlike Enable, this goes on after a failure, so one stubborn link does not keep the others.
    Error first;
    for (int level : kStartLevels) Unlink(LinkPath(host, level, 'S', config), first);
    for (int level : kStopLevels) Unlink(LinkPath(host, level, 'K', config), first);
    return first;
  }

  Error Forget(const Config&, const Host&) const override { return {}; }

  Error Control(const Config& config, const Host& host, std::string_view verb) const override {
    // The verb has to be one of the script's case branches; another prints the usage and exits
    // with 2.
    return host.runner->Run({HostPath(host, FilePath(config)), std::string(verb)}).err;
  }

 private:
  static Error Link(const std::string& target, const std::string& path) {
    if (::symlink(target.c_str(), path.c_str()) == 0) return {};
    return Error(format::Sprintf("symlink %s %s: %s", target, path, std::generic_category().message(errno)));
  }
  // Removes one link; a missing one is fine, the first other failure is kept.
  static void Unlink(const std::string& path, Error& first) {
    // The unlink comes first in the condition, so it is still attempted when an earlier error is
    // already held.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT || first) return;
    first = Error(format::Sprintf("remove %s: %s", path, std::generic_category().message(errno)));
  }
};

}  // namespace

std::unique_ptr<InitSystem> NewSysV() { return std::make_unique<SysV>(); }

}  // namespace vorq::svcman
