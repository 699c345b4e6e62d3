// The blacklist refresh at the start of every scan.
#pragma once

#include <functional>
#include <string_view>

#include "lib/base/error.h"
#include "src/config/blacklist.h"

namespace vorq::app {

// Where the list a scan walks with came from.
enum class BlackListSource {
  kNone,    // neither: the walk finds nothing
  kServer,  // the organisation server's answer
  kStore,   // the copy stored from an earlier answer
};

// "none", "server", "store".
std::string_view SourceName(BlackListSource source);

// Replaces the state record's blacklist with the answer of `query` (the organisation
// server's, for a scan). A good
// answer is also stored under "bl"; a failed one is overlaid with the stored copy. With
// neither, the token is read again from its file (it may have been renewed) and the
// error is "获取黑名单失败". A stored copy that does not decode gives its decoding error.
// An unexpected fault is logged and gives no error: the scan goes on with whatever list
// the record holds. `source`, when given, is set to where the list came from.
Error CheckBlackList(const std::function<config::BlackList()>& query, BlackListSource* source = nullptr);

}  // namespace vorq::app
