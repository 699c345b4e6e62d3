/*
 * Builds the router that maps the control paths to their handlers, moving the scan into the /start
 * lambda because that handler takes it as a third argument.
 */
#include "src/http/routes.h"

#include <utility>

#include "src/http/handlers.h"

namespace vorq::http {

Router ControlRoutes(ScanFunc scan) {
  Router router;
  router.Handle("/exit", {"GET", "OPTIONS"}, exit);
  router.Handle("/check", {"POST", "OPTIONS"}, check);
  router.Handle("/start", {"POST", "OPTIONS"},
                [scan = std::move(scan)](const httplib::Request& req, httplib::Response& res) {
                  start(req, res, scan);
                });
  router.Handle("/status", {"GET", "OPTIONS"}, status);
  return router;
}

}  // namespace vorq::http
