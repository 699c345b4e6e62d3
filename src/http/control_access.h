// Who may do what on the control port. Reading (/status, /check) and OPTIONS are open to
// every local client; stopping the agent (/exit) and starting a scan (/start) are for
// root and the users of control_users, and only when the request does not come from
// another site's web page (Sec-Fetch-Site: cross-site), so that a page that root's
// browser opens cannot do either. The log lines of the requests of everyone else are
// limited to one request's lines a second per user.
#pragma once

#include <httplib.h>

#include "src/http/clients.h"
#include "src/http/log_limit.h"

namespace vorq::http {

class ControlAccess {
 public:
  explicit ControlAccess(ClientSystem clients);

  // Whether `req` from `peer` may stop the agent or start a scan. When it may not, the
  // reply becomes 403 with an empty body (headers already set stay) and one warning line
  // says why, within the limit of LogLines.
  bool MayControl(const httplib::Request& req, const Peer& peer, httplib::Response& res);

  // Whether the log lines of `req` from `peer` may be written now: always for root and
  // control_users asking from no other site, else within the limit.
  bool LogLines(const httplib::Request& req, const Peer& peer);

 private:
  // Root or one of control_users, on a request from no other site.
  bool trusted(const httplib::Request& req, const Peer& peer) const;

  ClientSystem clients_;
  LogLimit limit_;
};

// Whether a browser says that `req` comes from another site's web page.
bool CrossSite(const httplib::Request& req);

}  // namespace vorq::http
