/*
 * Reads the process's descriptor limits, has WantedDescriptorLimit work out the target and writes
 * the limits back only when the soft one would change.
 */
#include "src/service/descriptor_limit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "src/log/logger.h"

namespace vorq::service {

rlim_t WantedDescriptorLimit(const rlimit& limits) {
  // Soft 1024 with hard 4096 gives 4096; soft 100000 with hard 1048576 is first capped to 65536,
  // then max keeps the 100000.
  return std::max(limits.rlim_cur, std::min(limits.rlim_max, kDescriptorCap));
}

void RaiseDescriptorLimit() {
  rlimit limits{};
  if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) return;
  const rlim_t wanted = WantedDescriptorLimit(limits);
  if (wanted == limits.rlim_cur) return;
  const rlim_t before = limits.rlim_cur;
  limits.rlim_cur = wanted;
  if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) {
    log::Warnf("descriptor limit stays at %d: %s", static_cast<long long>(before), std::strerror(errno));
  }
}

}  // namespace vorq::service
