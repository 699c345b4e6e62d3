// The process's limit on open descriptors. A service manager often starts us with a soft
// limit of 1,024; local clients must not be able to take the descriptors the walk needs
// to open directories, so the agent raises it before anything else runs.
#pragma once

#include <sys/resource.h>

namespace vorq::service {

// The most descriptors the agent asks for, whatever the hard limit allows.
inline constexpr rlim_t kDescriptorCap = 65536;

// The soft limit for these limits: the hard limit capped at kDescriptorCap, or the soft
// limit as it is when that is already higher.
rlim_t WantedDescriptorLimit(const rlimit& limits);

// Raises the soft RLIMIT_NOFILE to WantedDescriptorLimit; logs when that fails.
void RaiseDescriptorLimit();

}  // namespace vorq::service
