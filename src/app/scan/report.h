// The report of one scan: the JSON text of a WarnInfo for each row with findings, in the
// findings' order, as the organisation server receives it and the store keeps it.
//
// A report holds at most kReportLimit bytes of those texts, as much as the agent reads of
// a reply: a tree can be made to match without end (a chain of directories with a
// forbidden file at each level gives paths whose lengths add up with the square of the
// depth). When the findings do not fit, those that removal can act on (anything but a
// directory) go in first, in the findings' order, then the directories; the ones that
// do not fit are left out, stay where they are, and wait for a later scan. One warning
// line says how many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/app/walk/result_map.h"

namespace vorq::app {

inline constexpr size_t kReportLimit = size_t{16} << 20;

class Report {
 public:
  // Takes the walk's findings over and keeps only what is reported of them, so that the
  // paths are held once.
  explicit Report(ResultMap findings, size_t limit = kReportLimit);

  // One text per row with reported findings.
  const std::vector<std::string>& texts() const { return texts_; }
  // The reported findings with the identities the walk saw: all that removal may act on.
  const ResultMap& findings() const { return findings_; }
  // The findings that did not fit.
  uint64_t left_out() const { return left_out_; }

 private:
  ResultMap findings_;
  std::vector<std::string> texts_;
  uint64_t left_out_ = 0;
};

}  // namespace vorq::app
