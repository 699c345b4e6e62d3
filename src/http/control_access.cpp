#include "src/http/control_access.h"

#include <strings.h>

#include <utility>

#include "src/log/logger.h"

namespace vorq::http {

bool CrossSite(const httplib::Request& req) {
  const auto [first, last] = req.headers.equal_range("Sec-Fetch-Site");
  for (auto it = first; it != last; ++it) {
    if (::strcasecmp(it->second.c_str(), "cross-site") == 0) return true;
  }
  return false;
}

ControlAccess::ControlAccess(ClientSystem clients) : clients_(std::move(clients)) {}

bool ControlAccess::trusted(const httplib::Request& req, const Peer& peer) const {
  return peer.uid && clients_.Trusted(*peer.uid) && !CrossSite(req);
}

bool ControlAccess::LogLines(const httplib::Request& req, const Peer& peer) {
  return trusted(req, peer) || limit_.Admit(peer.uid ? static_cast<int64_t>(*peer.uid) : -1);
}

bool ControlAccess::MayControl(const httplib::Request& req, const Peer& peer, httplib::Response& res) {
  if (trusted(req, peer)) return true;
  res.status = 403;
  res.body.clear();
  if (!LogLines(req, peer)) return false;
  const char* why = "only root and the users in control_users may stop the agent or start a scan";
  if (!peer.uid) {
    log::Warnf("control request %s %s from a client whose owner cannot be found refused: %s", req.method, req.path,
               why);
  } else if (clients_.Trusted(*peer.uid)) {
    log::Warnf(
        "control request %s %s from uid %d refused: it comes from another site's web page (Sec-Fetch-Site: "
        "cross-site), which may not stop the agent or start a scan",
        req.method, req.path, *peer.uid);
  } else {
    log::Warnf("control request %s %s from uid %d refused: %s", req.method, req.path, *peer.uid, why);
  }
  return false;
}

}  // namespace vorq::http
