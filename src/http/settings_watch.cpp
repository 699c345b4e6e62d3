#include "src/http/settings_watch.h"

#include <utility>

#include "src/log/logger.h"

namespace vorq::http {

void ApplySettings(const config::Settings& settings, ScanTasks& scans, app::StatusBoard& board) {
  log::Default().SetLevel(settings.log_level);
  board.SetMetricsFile(settings.metrics_file);
  scans.Schedule(settings.scan_schedule, settings.scan_splay);
}

void WatchSettings(sched::Cron& cron, std::function<std::shared_ptr<const config::Settings>()> read,
                   std::function<void(const config::Settings&)> apply) {
  cron.AddHandlerFunc("settings check", "@every 1m",
                      [read = std::move(read), apply = std::move(apply)] { apply(*read()); });
}

}  // namespace vorq::http
