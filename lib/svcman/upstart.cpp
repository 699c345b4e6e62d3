#include "lib/base/format.h"
#include "lib/svcman/init_system.h"
#include "lib/svcman/shell_quote.h"

namespace vorq::svcman {
namespace {

// The job's script block ends at the first line reading "end script", so the command
// stays on one line; a value holding a line break cannot be written.
constexpr char kJob[] = R"job(# %s
description %s

start on filesystem or runlevel [2345]
stop on runlevel [!2345]

respawn
respawn limit 10 5
console none

script
    exec %s
end script
)job";

// A double-quoted Upstart string.
std::string JobString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // A backslash is escaped too, or one at the end of the text would swallow the closing quote.
    // The text say "hi" becomes "say \"hi\"".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

class Upstart final : public InitSystem {
 public:
  std::string_view Name() const override { return "upstart"; }
  std::string_view Title() const override { return "Upstart"; }
  std::string FilePath(const Config& config) const override { return "/etc/init/" + config.Name + ".conf"; }
  mode_t FileMode() const override { return 0644; }

  TextResult Render(const Config& config, const std::string& executable) const override {
    std::vector<std::string> command = config.Arguments;
    command.insert(command.begin(), executable);
    // The executable is checked along with the arguments. Quoting would not help, as a quoted line
    // break still splits the line.
    for (const std::string& word : command) {
      if (word.find('\n') != std::string::npos) {
        return {"", Error(format::Sprintf("an Upstart job cannot hold the line break in %q", word))};
      }
    }
    return {format::Sprintf(kJob, config.DisplayName, JobString(config.Description), ShellWords(command)), {}};
  }

  Error Enable(const Config&, const Host& host) const override { return Reload(host); }
  // Enable leaves nothing outside the job file that would have to be undone.
  Error Disable(const Config&, const Host&) const override { return {}; }
  Error Forget(const Config&, const Host& host) const override { return Reload(host); }
  Error Control(const Config& config, const Host& host, std::string_view verb) const override {
    return RunTool(host, "initctl", {std::string(verb), config.Name});
  }

 private:
  static Error Reload(const Host& host) { return RunTool(host, "initctl", {"reload-configuration"}); }
};

}  // namespace

std::unique_ptr<InitSystem> NewUpstart() { return std::make_unique<Upstart>(); }

}  // namespace vorq::svcman
