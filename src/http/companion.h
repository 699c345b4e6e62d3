// The status notification to the companion, the local program that listens on
// 127.0.0.1:18099 and shows the agent's state.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "lib/base/error.h"

namespace vorq::http {

inline constexpr char kCompanionURL[] = "http://127.0.0.1:18099/vorqstatus";
// A companion that accepts the connection and never answers must not hold up the start.
inline constexpr std::chrono::seconds kCompanionTimeout{10};

// PUTs the form body "status=<status>" to `url` and waits for the reply, `timeout` at
// most for the whole exchange. The reply is read and dropped; the error says why no
// reply came.
Error NotifyCompanion(const std::string& url, uint32_t status, std::chrono::milliseconds timeout);

}  // namespace vorq::http
