#include "src/app/due.h"

#include <chrono>

#include "src/app/buffer.h"
#include "src/app/models.h"
#include "src/config/config.h"
#include "src/db/db.h"
#include "src/log/logger.h"

namespace vorq::app {
namespace {

constexpr auto kIncrementEvery = std::chrono::hours(24);
constexpr auto kFullEvery = std::chrono::hours(120);

// Strictly older than `every`: a time exactly that old is not yet due. Instants are
// compared, whatever zone offsets the times carry.
bool Older(const TimeValue& last, std::chrono::hours every, const TimeValue& now) {
  return last.Add(every).Before(now);
}

}  // namespace

bool CheckIncrement(const TimeValue& now) {
  if (!db::Has("warning")) return false;
  Value warning;
  if (Error err = Decode(db::Select("warning").value_or(""), warning)) {
    log::Errorf("Select Waring Decode: %+v", err);
  }
  if (!warning.Son.empty()) return true;  // the last scan found something: look again soon

  if (!db::Has("inc")) return false;
  auto& record = config::Instance();
  TimeValue inc = record.IncTime.Load();
  const Error err = Decode(db::Select("inc").value_or(""), inc);
  record.IncTime.Store(inc);
  if (err) {
    log::Errorf("Select Inc Decode: %+v", err);
    return true;
  }
  if (!Older(inc, kIncrementEvery, now)) return false;
  log::Info("增量检测");
  return true;
}

bool CheckFull(const TimeValue& now) {
  if (!db::Has("full")) return false;
  auto& record = config::Instance();
  TimeValue full = record.FullTime.Load();
  const Error err = Decode(db::Select("full").value_or(""), full);
  record.FullTime.Store(full);
  if (err) {
    log::Errorf("Select Full Decode: %+v", err);
    return true;
  }
  if (!Older(full, kFullEvery, now)) return false;
  log::Info("全量检测");
  return true;
}

bool CheckIncrement() { return CheckIncrement(TimeValue::Now()); }

bool CheckFull() { return CheckFull(TimeValue::Now()); }

}  // namespace vorq::app
