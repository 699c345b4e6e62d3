// A home directory for the scan's tests: logs/ with the token file, and an open state
// store that the state record uses while the object lives.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "src/app/records/record_codec.h"
#include "src/config/config.h"
#include "src/db/db.h"

namespace vorq::testkit {

class TestHome {
 public:
  explicit TestHome(const std::string& dir) : dir_(dir) {
    auto& record = config::Instance();
    record.LogPath = dir + "/logs/";
    record.DBPath = dir + "/db/";
    std::filesystem::create_directories(record.LogPath);
    EXPECT_EQ(db::Connect(), Error());
  }
  // Closes the store and removes the directory.
  ~TestHome() {
    config::Instance().Db.Store(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  // The token file's content.
  void WriteTokenFile(const std::string& text) const {
    std::ofstream(config::Instance().TokenPath(), std::ios::trunc) << text;
  }

  template <class T>
  void Put(const char* key, const T& value) const {
    const std::optional<std::string> bytes = app::Encode(value);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(db::Insert(key, *bytes), Error());
  }
  // The decoded value under `key`; nothing when it is missing or does not decode.
  template <class T>
  std::optional<T> Get(const char* key) const {
    const std::optional<std::string> bytes = db::Select(key);
    T value{};
    if (!bytes || app::Decode(*bytes, value)) return std::nullopt;
    return value;
  }

 private:
  std::string dir_;
};

}  // namespace vorq::testkit
