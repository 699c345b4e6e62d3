// The finding report: a GraphQL mutation whose one string argument carries the JSON of
// the findings and the scan time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/base/error.h"
#include "src/oa/transport.h"

namespace vorq::oa {

// The marker of an accepted report, looked for anywhere in the server's reply.
inline constexpr char kReportAccepted[] = R"({"update":1},"success":true)";

// The request body for `warn_lists` (JSON texts of findings, in order) scanned at
// `warn_time` (Unix seconds, shown as local time). Inside the GraphQL string every
// backslash and double quote of a finding is escaped, so the server reads back exactly
// the findings' JSON whatever the file names hold.
std::string ReportBody(const std::vector<std::string>& warn_lists, int64_t warn_time);

// Sends the report to `server` through `transport`, also when there are no findings. No error when the reply holds the
// accepted marker, whatever its HTTP status; otherwise the transport error, or an error
// whose text is the reply without its surrounding white space.
Error UpdateWarnLists(const std::vector<std::string>& warn_lists, int64_t warn_time, const Server& server,
                      const Transport& transport);

}  // namespace vorq::oa
