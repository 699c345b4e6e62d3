#include "src/http/scan_task.h"

#include <utility>

#include "src/app/records/record_codec.h"
#include "src/config/config.h"
#include "src/db/db.h"
#include "src/log/logger.h"

namespace vorq::http {

namespace {

// Ends a requested scan's "checking" when it goes out of scope.
class RequestedScan {
 public:
  explicit RequestedScan(ScanOrigin origin) : requested_(origin == ScanOrigin::kRequested) {}
  ~RequestedScan() {
    uint32_t checking = config::kStatusChecking;
    if (requested_) config::Instance().Status.compare_exchange_strong(checking, config::kStatusIdle);
  }
  RequestedScan(const RequestedScan&) = delete;
  RequestedScan& operator=(const RequestedScan&) = delete;

 private:
  const bool requested_;
};

}  // namespace

app::ScanResult RunScanTask(const ScanFunc& scan, ScanOrigin origin) {
  const RequestedScan ends(origin);
  app::ScanResult result = scan();
  log::Infof("status: %d", config::Instance().Status.load());
  for (const char* key : {"warning", "error"}) {
    app::Value value;
    LoadValue(key, value);  // a failure is logged by the decoder; the record prints as read so far
    log::Infof("%+v", value);
  }
  return result;
}

Error LoadValue(std::string_view key, app::Value& value) {
  const auto bytes = db::Select(key);
  return app::Decode(bytes ? std::string_view(*bytes) : std::string_view(), value);
}

}  // namespace vorq::http
