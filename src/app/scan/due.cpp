#include "src/app/scan/due.h"

#include <chrono>

#include "src/app/records/models.h"
#include "src/app/records/record_codec.h"
#include "src/config/config.h"
#include "src/db/db.h"
#include "src/log/logger.h"

namespace vorq::app {
namespace {

constexpr auto kIncrementEvery = std::chrono::hours(24);
constexpr auto kFullEvery = std::chrono::hours(120);

// Loads the time stored under `key` into `field`. Due when it does not decode, or when it
// is strictly older than `every`: a time exactly that old is not yet due. Instants are
// compared, whatever zone offsets the times carry.
bool StoredTimeDue(const char* key, config::Synced<TimeValue>& field, std::chrono::hours every, const TimeValue& now,
                   const char* decode_failed, const char* due) {
  if (!db::Has(key)) return false;
  TimeValue last = field.Load();
  const Error err = Decode(db::Select(key).value_or(""), last);
  field.Store(last);
  if (err) {
    log::Errorf(decode_failed, err);
    return true;
  }
  if (!last.Add(every).Before(now)) return false;
  log::Info(due);
  return true;
}

}  // namespace

bool CheckIncrement(const TimeValue& now) {
  if (!db::Has("warning")) return false;
  Value warning;
  if (Error err = Decode(db::Select("warning").value_or(""), warning)) {
    log::Errorf("Select Waring Decode: %+v", err);
  }
  if (!warning.Son.empty()) return true;  // the last scan found something: look again soon
  return StoredTimeDue("inc", config::Instance().IncTime, kIncrementEvery, now, "Select Inc Decode: %+v", "增量检测");
}

bool CheckFull(const TimeValue& now) {
  return StoredTimeDue("full", config::Instance().FullTime, kFullEvery, now, "Select Full Decode: %+v", "全量检测");
}

}  // namespace vorq::app
