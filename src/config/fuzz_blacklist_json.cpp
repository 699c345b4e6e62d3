// libFuzzer target of the blacklist reply's decoding, the organisation server's text and
// so the first thing a hostile or broken server reaches. Any text must decode or fail,
// never fault; a failure leaves the list as it was; what decodes stays within the bounds
// of a list; and the text read in chunks (as a reply arrives) decodes exactly as the
// text read whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/config/blacklist_json.h"

namespace {

using vorq::config::BlackList;
using vorq::config::QdistRow;

bool Same(const BlackList& a, const BlackList& b) {
  const auto& rows_a = a.QueryDiskIllegalSoftware.Rows;
  const auto& rows_b = b.QueryDiskIllegalSoftware.Rows;
  return a.Success == b.Success && a.QueryDiskIllegalSoftware.Results == b.QueryDiskIllegalSoftware.Results &&
         std::equal(rows_a.begin(), rows_a.end(), rows_b.begin(), rows_b.end(),
                    [](const QdistRow& x, const QdistRow& y) {
                      return x.Name == y.Name && x.IllegalSoftwareName == y.IllegalSoftwareName &&
                             x.Concurrence == y.Concurrence;
                    });
}

BlackList Before() {
  BlackList list;
  list.QueryDiskIllegalSoftware.Rows.push_back({"kept", "kept.exe", ""});
  list.QueryDiskIllegalSoftware.Results = 1;
  list.Success = true;
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorq::config;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  BlackList whole = Before();
  const vorq::Error whole_err = DecodeBlackList(text, whole);
  if (whole_err) {
    if (!Same(whole, Before())) std::abort();
  } else {
    const auto& rows = whole.QueryDiskIllegalSoftware.Rows;
    if (rows.size() > kMaxRows) std::abort();
    for (const QdistRow& row : rows) {
      const std::string_view pieces = row.IllegalSoftwareName;
      if (static_cast<size_t>(std::count(pieces.begin(), pieces.end(), ',')) >= kMaxPieces) std::abort();
    }
  }

  // Chunks of 1, 2, 3, ... bytes, so that their ends fall everywhere in the text.
  size_t at = 0, chunk = 0;
  const auto next = [&]() -> std::string_view {
    const std::string_view piece = text.substr(at, ++chunk);
    at += piece.size();
    return piece;
  };
  BlackList chunked = Before();
  const vorq::Error chunked_err = DecodeBlackList(next, size, chunked);
  if (!(whole_err == chunked_err) || !Same(whole, chunked)) std::abort();
  return 0;
}
