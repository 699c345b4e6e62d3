#include "src/db/db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "src/config/config.h"

namespace vorq::db {
namespace {

TEST(StateStore, OperationsOnTheStateRecordsStore) {
  config::StateRecord& record = config::Instance();
  record.Db.Store(nullptr);
  EXPECT_FALSE(Has("bl"));
  EXPECT_EQ(Select("bl"), std::nullopt);
  EXPECT_EQ(Insert("bl", "x").message(), "the state store is not open");
  EXPECT_EQ(Delete("bl").message(), "the state store is not open");

  const std::string home = testing::TempDir() + "/statestore_" + std::to_string(getpid());
  std::filesystem::remove_all(home);
  record.DBPath = home + "/db/";
  ASSERT_FALSE(Connect());
  EXPECT_TRUE(std::filesystem::is_directory(home + "/db/info.db"));
  ASSERT_FALSE(Insert("bl", "x"));
  EXPECT_TRUE(Has("bl"));
  EXPECT_EQ(Select("bl"), "x");
  EXPECT_FALSE(Delete("bl"));
  EXPECT_FALSE(Has("bl"));

  // A second open of the same store fails with LevelDB's reason and leaves Db empty.
  const Error err = Connect();
  EXPECT_THAT(err.message(), ::testing::HasSubstr("lock"));
  EXPECT_FALSE(record.Db.Load());
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace vorq::db
