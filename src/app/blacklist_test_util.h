// The blacklist a walk test matches against, stored in the state record as a successful
// load would store it.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "src/config/config.h"

namespace vorq::app {

inline void UseBlackList(std::vector<config::QdistRow> rows) {
  auto list = std::make_shared<config::BlackList>();
  list->QueryDiskIllegalSoftware.Rows = std::move(rows);
  list->Success = true;
  config::Instance().BlackList.Store(std::move(list));
}

}  // namespace vorq::app
