// The blacklist records: what the organisation server forbids. Each row names a piece
// of software and the path endings that betray it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/base/format.h"

namespace vorq::config {

struct QdistRow {
  std::string Name;                 // findings are reported under this name
  std::string IllegalSoftwareName;  // comma-separated path endings
  std::string Concurrence;          // "true": all endings must be found together
};

struct Qdist {
  std::vector<QdistRow> Rows;  // in the server's order
  uint64_t Results = 0;        // the count the server reported
};

struct BlackList {
  Qdist QueryDiskIllegalSoftware;
  bool Success = false;  // the list came from the server or the store
};

void FormatValue(std::string& out, const QdistRow& row, const format::Spec& spec);
void FormatValue(std::string& out, const Qdist& q, const format::Spec& spec);
void FormatValue(std::string& out, const BlackList& b, const format::Spec& spec);

}  // namespace vorq::config
