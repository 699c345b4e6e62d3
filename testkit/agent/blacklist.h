// The blacklists the walk's tests match against, handed to the walk through its system.
#pragma once

#include <memory>
#include <string>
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

// What a real walk of `root` (hidden directories too when `full`) files against `rows`.
inline app::ResultMap::Rows Walk(const std::string& root, bool full, std::vector<config::QdistRow> rows) {
  app::ResultMap map;
  app::walkDir(0, map, root, root, 0, full, RealWalkSystemMatching(std::move(rows)));
  return map.rows();
}

}  // namespace vorq::testkit
