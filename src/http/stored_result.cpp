#include "src/http/stored_result.h"

#include "src/db/db.h"
#include "src/http/scan_task.h"

namespace vorq::http {

StoredResult::StoredResult() : StoredResult([](app::Value& value) { return LoadValue("warning", value); }) {}

bool StoredResult::Readable() {
  {
    std::lock_guard lock(mu_);
    if (known_ && known_->version == db::Version()) return known_->readable;
  }
  app::Value value;
  return Read(value);
}

bool StoredResult::Read(app::Value& value) {
  // Taken before the record is read: a write in between leaves a version that the next
  // answer finds changed.
  const uint64_t version = db::Version();
  const bool readable = !load_(value);
  std::lock_guard lock(mu_);
  known_ = Known{version, readable};
  return readable;
}

}  // namespace vorq::http
