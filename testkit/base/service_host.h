// Test fixtures of the service layer: a temporary root directory and a command runner
// that records instead of running.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/svcman/host.h"
#include "testkit/base/temp_dir.h"

namespace vorq::testkit {

class TempRoot {
 public:
  const std::string& path() const { return dir_.path(); }
  std::string operator/(std::string_view on_machine) const { return path() + std::string(on_machine); }

  void Mkdir(std::string_view on_machine) const { std::filesystem::create_directories(*this / on_machine); }
  void File(std::string_view on_machine, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(*this / on_machine).parent_path());
    WriteFile(*this / on_machine, text);
  }
  // An executable file, as a stand-in for a tool that must exist.
  void Tool(std::string_view on_machine, const std::string& text = "") const {
    File(on_machine, text);
    ::chmod((*this / on_machine).c_str(), 0755);
  }
  std::string Read(std::string_view on_machine) const { return ReadFile(*this / on_machine); }
  bool Exists(std::string_view on_machine) const {
    struct stat st {};
    return ::lstat((*this / on_machine).c_str(), &st) == 0;
  }
  mode_t Mode(std::string_view on_machine) const {
    struct stat st {};
    ::stat((*this / on_machine).c_str(), &st);
    return st.st_mode & 07777;
  }

 private:
  TempDir dir_{"service_test"};
};

// Records each command as one line of blank-separated words, the root taken off the
// front of the program's path. `respond` decides what a command returns.
class RecordingRunner final : public svcman::CommandRunner {
 public:
  explicit RecordingRunner(std::string root) : root_(std::move(root)) {}

  svcman::CommandResult Run(const std::vector<std::string>& argv) override {
    std::string line;
    for (const std::string& word : argv) {
      if (!line.empty()) line += ' ';
      line += word;
    }
    if (line.rfind(root_, 0) == 0) line.erase(0, root_.size());
    commands.push_back(line);
    return respond ? respond(line) : svcman::CommandResult{};
  }

  std::vector<std::string> commands;
  std::function<svcman::CommandResult(const std::string& line)> respond;

 private:
  std::string root_;
};

}  // namespace vorq::testkit
