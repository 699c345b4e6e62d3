// Small directory trees on disk for the walk's tests, removed when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vorq::testkit {

class TempTree {
 public:
  TempTree() {
    std::string pattern = testing::TempDir();
    if (!pattern.ends_with('/')) pattern += '/';
    pattern += "walk_XXXXXX";
    if (!pattern.starts_with("/")) pattern = std::filesystem::absolute(pattern).string();
    base_ = ::mkdtemp(pattern.data());
    EXPECT_FALSE(base_.empty()) << pattern;
    // A fixed last name, so that no random letters of the temporary name end with a piece.
    root_ = base_ + "/root-9";
    std::filesystem::create_directory(root_);
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // "a/b/" makes a directory, "a/f" a file, "a/l -> ../t" a symbolic link; parents as needed.
  void Make(std::string_view spec) const {
    namespace fs = std::filesystem;
    if (const size_t arrow = spec.find(" -> "); arrow != spec.npos) {
      const fs::path link = fs::path(root_) / spec.substr(0, arrow);
      fs::create_directories(link.parent_path());
      fs::create_directory_symlink(spec.substr(arrow + 4), link);
    } else if (spec.ends_with('/')) {
      fs::create_directories(fs::path(root_) / spec);
    } else {
      const fs::path file = fs::path(root_) / spec;
      fs::create_directories(file.parent_path());
      std::ofstream(file) << "x";
    }
  }
  const std::string& root() const { return root_; }

 private:
  std::string base_;
  std::string root_;
};

}  // namespace vorq::testkit
