/*
 * Prints the three blacklist records through RecordPrinter, the outer ones passing whole records
 * to Field, so that a list comes out nested: one row under "%+v" reads {Name:Tor
 * IllegalSoftwareName:tor Concurrence:}, an empty string leaving nothing after its colon.
 */
#include "src/config/blacklist.h"

namespace vorq::config {

void FormatValue(std::string& out, const QdistRow& row, const format::Spec& spec) {
  format::RecordPrinter(out, spec)
      .Field("Name", row.Name)
      .Field("IllegalSoftwareName", row.IllegalSoftwareName)
      .Field("Concurrence", row.Concurrence);
}

void FormatValue(std::string& out, const Qdist& q, const format::Spec& spec) {
  format::RecordPrinter(out, spec).Field("Rows", q.Rows).Field("Results", q.Results);
}

void FormatValue(std::string& out, const BlackList& b, const format::Spec& spec) {
  format::RecordPrinter(out, spec)
      .Field("QueryDiskIllegalSoftware", b.QueryDiskIllegalSoftware)
      .Field("Success", b.Success);
}

}  // namespace vorq::config
