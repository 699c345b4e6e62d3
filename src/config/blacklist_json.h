// The blacklist in the organisation server's JSON wire form:
//   {"queryDiskIllegalSoftware": {"rows": [{"name": .., "illegalSoftwareName": ..,
//    "concurrence": ..}, ...], "results": <unsigned>}, "success": <bool>}
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "lib/base/error.h"
#include "src/config/blacklist.h"

namespace vorq::config {

// The most a blacklist may hold: rows in a list (under any "rows" key), and pieces of an
// "illegalSoftwareName" (its texts between commas) in one row and bytes in one piece. A
// real list is far below them; a server that sends more is broken or hostile.
inline constexpr size_t kMaxRows = 100000;
inline constexpr size_t kMaxPieces = 1000;
inline constexpr size_t kMaxPieceBytes = 4096;

// Decodes one reply into `out`, replacing it whole.
//
// A key fills the field whose name it equals without regard to ASCII letter case; a key
// of exactly the field's case wins over the others, and among the rest the last one
// counts. Unknown keys are ignored, and null changes nothing, so a missing or null member
// leaves the field at its zero value. Text that is not one JSON value, or a value of the
// wrong JSON type under any key that names a field ("results" must be an unsigned
// integer), fails the whole decoding: `out` is left as it was and the error names the
// member, as in "queryDiskIllegalSoftware.rows[3].name".
//
// A reply beyond the limits below fails the same way, its error naming the limit, and
// the parsing stops there: the rows decoded so far are all the memory it takes.
Error DecodeBlackList(std::string_view json, BlackList& out);

// The same for a reply read in chunks, so that a long one need not be held whole: `next`
// gives the next chunk of the text, an empty one at its end. `text_size` is the text's
// length where known, else 0; it only sizes the room made for the rows.
Error DecodeBlackList(const std::function<std::string_view()>& next, size_t text_size, BlackList& out);

}  // namespace vorq::config
