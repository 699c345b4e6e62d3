#include "lib/base/format.h"
#include "lib/svcman/init_system.h"
#include "lib/svcman/manager.h"
#include "lib/svcman/signal_wait.h"

namespace vorq::svcman {
namespace {

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '@';
}

bool IsOneLine(std::string_view text) {
  // Unsigned, so that bytes of UTF-8 text (0x80 and up) don't compare as negative and count as
  // control characters.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// The name goes into file paths and tool arguments; the texts into one-line fields.
Error Validate(const Config& config) {
  bool name_ok = !config.Name.empty() && config.Name.front() != '.' && config.Name.front() != '-';
  for (char c : config.Name) name_ok = name_ok && IsNameCharacter(c);
  if (!name_ok) return Error(format::Sprintf("service name %q: use letters, digits and - _ . @ only", config.Name));
  if (!IsOneLine(config.DisplayName)) {
    return Error(format::Sprintf("service display name %q must be one line of text", config.DisplayName));
  }
  if (!IsOneLine(config.Description)) {
    return Error(format::Sprintf("service description %q must be one line of text", config.Description));
  }
  return {};
}

class ManagedService final : public Service {
 public:
  ManagedService(Interface& program, Config config, Host host, std::unique_ptr<InitSystem> init)
      : program_(program), config_(std::move(config)), host_(std::move(host)), init_(std::move(init)) {}

  Error Run() override {
    // After a failed Start neither the wait nor Stop happens, so Start itself has to release
    // whatever it had taken.
    if (Error err = program_.Start(*this)) return err;
    host_.wait_for_signal();
    return program_.Stop(*this);
  }

  Outcome Start() override { return Control("start", "started"); }
  Outcome Stop() override { return Control("stop", "stopped"); }
  Outcome Restart() override { return Control("restart", "restarted"); }
  Outcome Install() override { return init_->Install(config_, host_); }
  Outcome Uninstall() override { return init_->Uninstall(config_, host_); }

  LoggerResult Logger(std::shared_ptr<ErrorQueue> errors) override {
    return {NewServiceLogger(host_.interactive, std::move(errors)), {}};
  }

  std::string String() const override { return config_.DisplayName.empty() ? config_.Name : config_.DisplayName; }
  std::string Platform() const override { return "linux-" + std::string(init_->Name()); }

 private:
  Outcome Control(std::string_view verb, std::string_view done) const {
    if (Error err = init_->Control(config_, host_, verb)) return {"", err};
    return {std::string(done) + " " + init_->Describe(config_), {}};
  }

  Interface& program_;
  const Config config_;
  const Host host_;
  const std::unique_ptr<InitSystem> init_;
};

}  // namespace

ServiceResult New(Interface& program, Config config, Host host) {
  if (Error err = Validate(config)) return {nullptr, err};
  if (!host.runner) host.runner = NewSystemRunner();
  if (!host.wait_for_signal) host.wait_for_signal = WaitForTermination;
  // Detection needs the host, which the next line moves away.
  std::unique_ptr<InitSystem> init = Detect(host);
  return {std::make_unique<ManagedService>(program, std::move(config), std::move(host), std::move(init)), {}};
}

}  // namespace vorq::svcman
