// The answer of /check over a real store, with the decodes counted.
#include "src/http/stored_result.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "src/app/records/record_codec.h"
#include "src/config/config.h"
#include "src/db/db.h"
#include "src/http/scan_task.h"

namespace vorq::http {
namespace {

class StoredResultTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(home_);
    config::Instance().DBPath = home_ + "/db/";
    ASSERT_FALSE(db::Connect());
  }
  void TearDown() override {
    config::Instance().Db.Store(nullptr);
    std::filesystem::remove_all(home_);
  }

  // Reads "warning" as the endpoint does, counting each decode.
  StoredResult Counted() {
    return StoredResult([this](app::Value& value) {
      ++decodes_;
      return LoadValue("warning", value);
    });
  }

  std::string home_ = testing::TempDir() + "/stored_result_" + std::to_string(getpid());
  int decodes_ = 0;
};

const std::string kResult = *app::Encode(app::Value{{R"({"Name":"A","Path":["/opt/x"]})"}, 1700000000});

TEST_F(StoredResultTest, TheAnswerFollowsTheStoreAndAnUnchangedStoreIsNotDecodedAgain) {
  StoredResult result = Counted();
  const struct Step {
    const char* what;
    std::function<void()> change;
    bool readable;
    int decodes;  // in all, after the step
  } steps[] = {
      {"nothing stored", nullptr, false, 1},
      {"asked again", nullptr, false, 1},
      {"a result stored", [] { ASSERT_FALSE(db::Insert("warning", kResult)); }, true, 2},
      {"asked again", nullptr, true, 2},
      {"the same bytes stored again: a write all the same", [] { ASSERT_FALSE(db::Insert("warning", kResult)); }, true,
       3},
      {"another record written", [] { ASSERT_FALSE(db::Insert("error", "x")); }, true, 4},
      {"a record that does not decode", [] { ASSERT_FALSE(db::Insert("warning", "not a record")); }, false, 5},
      {"asked again", nullptr, false, 5},
      {"a result stored again", [] { ASSERT_FALSE(db::Insert("warning", kResult)); }, true, 6},
      {"deleted", [] { ASSERT_FALSE(db::Delete("warning")); }, false, 7},
      {"a missing key deleted: nothing written", [] { ASSERT_FALSE(db::Delete("warning")); }, false, 7},
      {"no store open", [] { config::Instance().Db.Store(nullptr); }, false, 8},
      {"asked again", nullptr, false, 8},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.change) step.change();
    EXPECT_EQ(result.Readable(), step.readable);
    EXPECT_EQ(decodes_, step.decodes);
  }
}

// Another store in the place of the first, with as many writes behind it, has versions of
// its own, never one the first had.
TEST_F(StoredResultTest, AnotherStoreIsDecodedAnew) {
  StoredResult result = Counted();
  ASSERT_FALSE(db::Insert("warning", "not a record"));
  EXPECT_FALSE(result.Readable());
  std::shared_ptr<db::Store> other;
  ASSERT_FALSE(db::Store::Open(home_ + "/other.db", other));
  ASSERT_FALSE(other->Insert("warning", kResult));
  config::Instance().Db.Store(other);
  EXPECT_TRUE(result.Readable());
  EXPECT_EQ(decodes_, 2);
}

// A log line wants the record's text: it is decoded whatever is known, and its answer
// counts for the next ones.
TEST_F(StoredResultTest, ReadDecodesInAnyCase) {
  StoredResult result = Counted();
  ASSERT_FALSE(db::Insert("warning", kResult));
  EXPECT_TRUE(result.Readable());
  app::Value value;
  EXPECT_TRUE(result.Read(value));
  EXPECT_EQ(value.DirTime, 1700000000);
  EXPECT_EQ(decodes_, 2);
  ASSERT_FALSE(db::Insert("warning", "not a record"));
  EXPECT_FALSE(result.Read(value));
  EXPECT_FALSE(result.Readable());
  EXPECT_EQ(decodes_, 3);
}

}  // namespace
}  // namespace vorq::http
