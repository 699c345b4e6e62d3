// The four control endpoints, their replies and their route table.
//
// Every handler first puts the cross-origin headers on the reply (setupCORS), answers
// OPTIONS with 200 and an empty body, serves its one method, and answers any other
// method with {"code":405,"msg":""} (the router refuses those before a handler runs, so
// that reply is only seen by a caller that bypasses it). Replies have HTTP status 200,
// except the 403 of start and exit for a client that may not use them (ControlAccess).
#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/http/clients.h"
#include "src/http/control_access.h"
#include "src/http/router.h"
#include "src/http/scan_tasks.h"

namespace vorq::http {

// The JSON body of a control reply: {"code":200,"msg":"checking","status":2}, members in
// that order, no blanks, no line end; "msg" and "status" only when given.
struct Reply {
  int code = 200;
  std::optional<std::string_view> msg;  // one of our fixed texts: written unescaped
  std::optional<uint32_t> status;

  std::string Json() const;
};

// Answers with HTTP status 200 and the reply as "text/plain; charset=utf-8"; "code" may
// still say 405.
void WriteReply(httplib::Response& res, const Reply& reply);

// Adds "Strict-Origin-When-Cross-Origin: *" and sets Access-Control-Allow-Origin,
// -Methods and -Headers to fixed values, replacing any earlier value.
void setupCORS(httplib::Response& res);

// POST: {"code":200,"msg":"warning","status":S} when a scan result is stored and
// readable, else msg "". Logs the run status and the stored record, at most 4 KiB of
// it, when `access` lets the request's lines be written.
void check(const httplib::Request& req, httplib::Response& res, const Peer& peer, ControlAccess& access);

// POST, for those `access` allows: moves the run status to 2 and hands a scan to
// `scans` ("checking"), or answers "busy" when it is 2 already. The test and the change
// are one atomic step, so of several requests arriving together exactly one starts a
// scan. When the scan ends, the run status goes back to 0 unless an exit was requested
// meanwhile.
void start(const httplib::Request& req, httplib::Response& res, const Peer& peer, ControlAccess& access,
           ScanTasks& scans);

// GET, for those `access` allows: moves the run status to 1, answers
// {"code":200,"status":1}, and ends the process with status 0 two seconds later,
// whatever is running then.
void exit(const httplib::Request& req, httplib::Response& res, const Peer& peer, ControlAccess& access);

// GET: {"code":200,"status":S}.
void status(const httplib::Request& req, httplib::Response& res);

// /exit (GET, OPTIONS), /check (POST, OPTIONS), /start (POST, OPTIONS) and /status
// (GET, OPTIONS), in that order; start requests go to `scans`; `clients` says whom start
// and exit serve.
Router ControlRoutes(std::shared_ptr<ScanTasks> scans, ClientSystem clients = {});

}  // namespace vorq::http
