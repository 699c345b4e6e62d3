#include "lib/base/format.h"
#include "lib/svcman/init_system.h"

namespace vorq::svcman {
namespace {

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

class Systemd final : public InitSystem {
 public:
  std::string_view Name() const override { return "systemd"; }
  std::string FilePath(const Config& config) const override {
    return "/etc/systemd/system/" + config.Name + ".service";
  }
  mode_t FileMode() const override { return 0644; }

  TextResult Render(const Config& config, const std::string& executable) const override {
    // systemd refuses such an executable path however it is quoted.
    for (unsigned char c : executable) {
      if (c == '\'' || c == '"' || c == '\\' || c < 0x20 || c == 0x7f) {
        return {"", Error(format::Sprintf("systemd cannot start a program whose path holds quotes, backslashes or "
                                          "control characters: %q",
                                          executable))};
      }
    }
    std::string exec = ExecWord(executable, false);
    for (const std::string& arg : config.Arguments) exec += " " + ExecWord(arg, true);
    return {format::Sprintf("# %s\n"
                            "[Unit]\n"
                            "Description=%s\n"
                            "\n"
                            "[Service]\n"
                            "ExecStart=%s\n"
                            "Restart=always\n"
                            "RestartSec=120\n"
                            "\n"
                            "[Install]\n"
                            "WantedBy=multi-user.target\n",
                            config.DisplayName, UnitValue(config.Description), exec),
            {}};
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
    return RunTool(host, "systemctl", {std::string(verb), Unit(config)});
  }

 private:
  static std::string Unit(const Config& config) { return config.Name + ".service"; }
};

}  // namespace

std::unique_ptr<InitSystem> NewSystemd() { return std::make_unique<Systemd>(); }

}  // namespace vorq::svcman
