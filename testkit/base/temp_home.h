// A temporary home directory laid out as the agent expects (logs/ and run/ exist).
#pragma once

#include <filesystem>
#include <string>

namespace vorq::testkit {

class TempHome {
 public:
  // `layout`: whether logs/ and run/ are created.
  explicit TempHome(const std::string& name, bool layout = true);
  ~TempHome();
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string Log() const;  // the log file's content so far

 private:
  std::filesystem::path path_;
};

}  // namespace vorq::testkit
