// The blacklists the walk's tests match against, handed to the walk through its system.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "src/app/walk/walk.h"
#include "src/config/blacklist.h"

namespace vorq::testkit {

// A list of `rows` as a successful load leaves it.
inline std::shared_ptr<const config::BlackList> BlackListOf(std::vector<config::QdistRow> rows) {
  auto list = std::make_shared<config::BlackList>();
  list->QueryDiskIllegalSoftware.Rows = std::move(rows);
  list->Success = true;
  return list;
}

// The real system, matching every directory against `rows`.
inline app::WalkSystem RealWalkSystemMatching(std::vector<config::QdistRow> rows) {
  app::WalkSystem system = app::RealWalkSystem();
  system.blacklist = [list = BlackListOf(std::move(rows))] { return list; };
  return system;
}

}  // namespace vorq::testkit
