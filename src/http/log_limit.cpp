#include "src/http/log_limit.h"

#include <string>
#include <utility>

#include "src/log/logger.h"

namespace vorq::http {
namespace {

constexpr auto kWindow = std::chrono::seconds(1);

std::string who(int64_t user) {
  return user < 0 ? "clients whose owner cannot be found" : "uid " + std::to_string(user);
}

}  // namespace

LogLimit::LogLimit(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

bool LogLimit::Admit(int64_t user) {
  const Clock::time_point now = now_();
  std::lock_guard lock(mu_);
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (now - it->second.start < kWindow) {
      ++it;
      continue;
    }
    if (it->second.left_out > 0) {
      log::Warnf(
          "control requests from %s: the lines of %d more left out of the log (one request's lines a second per user)",
          who(it->first), it->second.left_out);
    }
    it = windows_.erase(it);
  }
  const auto [window, opened] = windows_.try_emplace(user, Window{now});
  if (!opened) ++window->second.left_out;
  return opened;
}

}  // namespace vorq::http
