/*
 * Turns a checked description into a service that can be installed, removed, controlled and run.
 * New validates the description, fills in what the host lacks and detects the init system; the
 * ManagedService it returns keeps all of these for its lifetime. Paths, file text and tool calls
 * come from the InitSystem, while the order is fixed here: an install writes the file before
 * Enable, and a removal calls Disable before deleting the file and Forget after it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"
#include "lib/svcman/init_system.h"
#include "lib/svcman/manager.h"
#include "lib/svcman/signal_wait.h"

namespace vorq::svcman {
namespace {

// Writes a file that must not exist yet: an existing file (or a link planted in its
// place) is left alone.
Error WriteNewFile(const std::string& path, const std::string& text, mode_t mode) {
  // With O_EXCL the check and the creation are one step, so of two installs at the same moment
  // only one gets the file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EEXIST) return Error(format::Sprintf("%s already exists: uninstall the service first", path));
    return SysError("create", path, errno);
  }
  ::fchmod(fd, mode);  // whatever the umask took away
  // A write may take only part of the text: if 200 of 500 bytes go out, the next round starts at
  // byte 200.
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The error is built first because close and unlink may change errno. Removing the partial
      // file keeps the next install from stopping at EEXIST.
      Error err = SysError("write", path, errno);
      ::close(fd);
      ::unlink(path.c_str());
      return err;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return SysError("close", path, errno);
  return {};
}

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

  Error Start() override { return init_->Control(config_, host_, "start"); }
  Error Stop() override { return init_->Control(config_, host_, "stop"); }
  Error Restart() override { return init_->Control(config_, host_, "restart"); }

  Error Install() override {
    // When Enable fails the file stays in place: a second Install is then refused until Uninstall
    // has removed it.
    if (Error written = WriteServiceFile(*init_, config_, host_)) return written;
    return init_->Enable(config_, host_);
  }

  // Goes on past a failed step, so that a half-installed service can still be removed;
  // the first failure is returned.
  Error Uninstall() override {
    const std::string path = ServiceFile();
    struct stat st {};
    // lstat looks at the link and not its target, so a dangling link still counts as installed and
    // can be removed.
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return Error(format::Sprintf("not installed: %s does not exist", path));
      return SysError("lstat", path, errno);
    }
    Error first = init_->Disable(config_, host_);
    // unlink stands first in the condition so that it runs even when Disable has failed; its error
    // is kept only if there is no earlier one.
    if (::unlink(path.c_str()) != 0 && !first) first = SysError("remove", path, errno);
    Error forgot = init_->Forget(config_, host_);
    return first ? first : forgot;
  }

  LoggerResult Logger(std::shared_ptr<ErrorQueue> errors) override {
    return {NewServiceLogger(host_.interactive, std::move(errors)), {}};
  }

  std::string String() const override { return config_.DisplayName.empty() ? config_.Name : config_.DisplayName; }
  std::string Platform() const override { return "linux-" + std::string(init_->Name()); }

 private:
  std::string ServiceFile() const { return HostPath(host_, init_->FilePath(config_)); }

  Interface& program_;
  const Config config_;
  const Host host_;
  const std::unique_ptr<InitSystem> init_;
};

}  // namespace

Error WriteServiceFile(const InitSystem& init, const Config& config, const Host& host) {
  if (host.executable.empty()) return Error("cannot tell the path of the running program");
  // Rendering comes before the file is created, so text the init system refuses leaves nothing on
  // disk.
  auto [text, err] = init.Render(config, host.executable);
  if (err) return err;
  return WriteNewFile(HostPath(host, init.FilePath(config)), text, init.FileMode());
}

ServiceResult New(Interface& program, Config config, Host host) {
  if (Error err = Validate(config)) return {nullptr, err};
  if (!host.runner) host.runner = NewSystemRunner();
  if (!host.wait_for_signal) host.wait_for_signal = WaitForTermination;
  // Detection needs the host, which the next line moves away.
  std::unique_ptr<InitSystem> init = Detect(host);
  return {std::make_unique<ManagedService>(program, std::move(config), std::move(host), std::move(init)), {}};
}

}  // namespace vorq::svcman
