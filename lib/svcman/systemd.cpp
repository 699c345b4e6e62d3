#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"
#include "lib/svcman/init_system.h"

namespace vorq::svcman {
namespace {

// Where packages put their units: Debian 12's packages under /lib, later ones under /usr/lib.
constexpr std::string_view kPackageUnitDirs[] = {"/lib/systemd/system", "/usr/lib/systemd/system"};

// One word of an ExecStart line, double-quoted with C escapes. "%" starts a specifier
// everywhere in a unit file; "$" starts a variable in the arguments, but the executable's
// path is taken as it is (and may hold no quote, backslash or control character).
std::string ExecWord(std::string_view text, bool is_argument) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '%': out += "%%"; break;
      case '$': out += is_argument ? "$$" : "$"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += format::Sprintf("\\x%02x", static_cast<int>(c));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// A plain value (Description=): only specifiers need escaping.
std::string UnitValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// ExecStart= running `executable` with `arguments`; systemd refuses some executable
// paths however they are quoted.
TextResult ExecStart(const std::string& executable, const std::vector<std::string>& arguments) {
  for (unsigned char c : executable) {
    if (c == '\'' || c == '"' || c == '\\' || c < 0x20 || c == 0x7f) {
      return {"", Error(format::Sprintf("systemd cannot start a program whose path holds quotes, backslashes or "
                                        "control characters: %q",
                                        executable))};
    }
  }
  std::string exec = ExecWord(executable, false);
  for (const std::string& arg : arguments) exec += " " + ExecWord(arg, true);
  return {"ExecStart=" + exec + "\n", {}};
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class Systemd final : public InitSystem {
 public:
  std::string_view Name() const override { return "systemd"; }
  std::string_view Title() const override { return "systemd"; }
  std::string FilePath(const Config& config) const override {
    return "/etc/systemd/system/" + config.Name + ".service";
  }
  mode_t FileMode() const override { return 0644; }

  TextResult Render(const Config& config, const std::string& executable) const override {
    auto [exec, err] = ExecStart(executable, config.Arguments);
    if (err) return {"", err};
    return {format::Sprintf("# %s\n"
                            "[Unit]\n"
                            "Description=%s\n"
                            "\n"
                            "[Service]\n"
                            "%s"
                            "Restart=always\n"
                            "RestartSec=120\n"
                            "\n"
                            "[Install]\n"
                            "WantedBy=multi-user.target\n",
                            config.DisplayName, UnitValue(config.Description), exec),
            {}};
  }

  // A unit of our own in /etc would shadow the package's: where the package's exists,
  // it is enabled instead, and another command line goes into a drop-in beside it.
  Outcome Install(const Config& config, const Host& host) const override {
    const std::string packaged = PackagedUnit(config, host);
    if (packaged.empty()) return InitSystem::Install(config, host);
    const std::string own = HostPath(host, FilePath(config));
    if (Exists(own)) return {"", Error(format::Sprintf("%s already exists: uninstall the service first", own))};
    if (host.executable.empty()) return {"", Error("cannot tell the path of the running program")};

    std::vector<std::string> command = config.Arguments;
    command.insert(command.begin(), host.executable);
    std::string done = format::Sprintf("enabled %s: %s (the package's unit)", Describe(config), packaged);
    const std::string drop_in = HostPath(host, DropInPath(config));
    if (command == config.PackagedCommand && Exists(drop_in)) {
      // An earlier install's command line there would go on overriding the package's.
      return {"", Error(format::Sprintf("%s already exists: uninstall the service first", drop_in))};
    }
    if (command != config.PackagedCommand) {
      auto [text, err] = DropIn(config, host.executable);
      if (err) return {"", err};
      const std::string dir = std::filesystem::path(drop_in).parent_path().string();
      if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return {"", SysError("create", dir, errno)};
      if (Error written = WriteNewFile(drop_in, text, 0644)) return {"", written};
      if (Error reloaded = RunTool(host, "systemctl", {"daemon-reload"})) return {"", reloaded};
      done += ", its command line set in " + DropInPath(config);
    }
    if (Error enabled = RunTool(host, "systemctl", {"enable", Unit(config)})) return {"", enabled};
    return {done, {}};
  }

  Outcome Uninstall(const Config& config, const Host& host) const override {
    const std::string packaged = PackagedUnit(config, host);
    if (packaged.empty() || Exists(HostPath(host, FilePath(config)))) return InitSystem::Uninstall(config, host);

    Error first = Disable(config, host);
    std::string done = format::Sprintf("disabled %s: %s (the package's unit)", Describe(config), packaged);
    const std::string drop_in = HostPath(host, DropInPath(config));
    if (::unlink(drop_in.c_str()) == 0) {
      ::rmdir(std::filesystem::path(drop_in).parent_path().c_str());  // unless other drop-ins are there
      done += ", removed " + DropInPath(config);
    } else if (errno != ENOENT && !first) {
      first = SysError("remove", drop_in, errno);
    }
    Error forgot = Forget(config, host);
    if (Error err = first ? first : forgot) return {"", err};
    return {done, {}};
  }

  Error Enable(const Config& config, const Host& host) const override {
    if (Error err = RunTool(host, "systemctl", {"daemon-reload"})) return err;
    return RunTool(host, "systemctl", {"enable", Unit(config)});
  }
  Error Disable(const Config& config, const Host& host) const override {
    return RunTool(host, "systemctl", {"disable", Unit(config)});
  }
  Error Forget(const Config&, const Host& host) const override { return RunTool(host, "systemctl", {"daemon-reload"}); }
  Error Control(const Config& config, const Host& host, std::string_view verb) const override {
    if (Error err = RunTool(host, "systemctl", {std::string(verb), Unit(config)})) return err;
    if (verb == "stop") return {};
    // systemctl also succeeds when a start condition of the unit does not hold, and then
    // nothing has started.
    CommandResult condition =
        AskTool(host, "systemctl", {"show", "--property=ConditionResult", "--value", Unit(config)});
    if (!condition.err && Trimmed(condition.output) == "no") {
      return Error(
          format::Sprintf("systemd did not start %s: a condition of the unit does not hold "
                          "(systemctl status %s says which)",
                          Unit(config), Unit(config)));
    }
    return {};
  }

 private:
  static std::string Unit(const Config& config) { return config.Name + ".service"; }
  static std::string DropInPath(const Config& config) {
    return "/etc/systemd/system/" + Unit(config) + ".d/command.conf";
  }

  // The package's unit as a path on the machine; empty when there is none.
  static std::string PackagedUnit(const Config& config, const Host& host) {
    if (config.PackagedCommand.empty()) return "";
    for (std::string_view dir : kPackageUnitDirs) {
      const std::string path = std::string(dir) + "/" + Unit(config);
      if (IsFile(HostPath(host, path))) return path;
    }
    return "";
  }

  // Replaces the package unit's command line. Its start conditions may name files of
  // that command line (the package's home), so they go with it.
  static TextResult DropIn(const Config& config, const std::string& executable) {
    auto [exec, err] = ExecStart(executable, config.Arguments);
    if (err) return {"", err};
    return {format::Sprintf("# %s: the command line of \"-service install\", in place of the package's.\n"
                            "[Unit]\n"
                            "ConditionPathExists=\n"
                            "\n"
                            "[Service]\n"
                            "ExecStart=\n"
                            "%s",
                            config.DisplayName, exec),
            {}};
  }
};

}  // namespace

std::unique_ptr<InitSystem> NewSystemd() { return std::make_unique<Systemd>(); }

}  // namespace vorq::svcman
