#include "src/app/scan/scan_result.h"

namespace vorq::app {

std::string_view OutcomeName(ScanOutcome outcome) {
  switch (outcome) {
    case ScanOutcome::kAccepted: return "accepted";
    case ScanOutcome::kRefused: return "refused";
    case ScanOutcome::kBrokenOff: return "broken_off";
  }
  return "broken_off";
}

}  // namespace vorq::app
