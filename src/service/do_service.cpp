#include "src/service/do_service.h"

#include "src/log/logger.h"

namespace vorq::service {

// Service control is not wired yet: the action is logged and nothing else happens.
void DoService(const std::string& home, const std::string& action) {
  log::Infof("service action %q for home %q is not available in this build", action, home);
}

}  // namespace vorq::service
