// The blacklist query: what the organisation server forbids right now.
#pragma once

#include <string_view>

#include "src/config/blacklist.h"
#include "src/oa/transport.h"

namespace vorq::oa {

// True for a media type application/… or text/… whose subtype holds "json", in any
// letter case; parameters after ";" are ignored.
bool IsJsonContentType(std::string_view content_type);

// Asks `server` for the blacklist through `transport`. Every failure gives an empty record (no rows,
// Success false): no usable token (nothing is sent; one warning line says why and names
// the token file), no reply or an undecodable one (one error line "GetBlackList: …"), or
// a status other than 200 (no log line, but for 401 and 403, which refuse the token: one
// warning line naming the token file). A 200 reply is returned as decoded, "success"
// false included; the caller judges it.
config::BlackList GetBlackList(const Server& server, const Transport& transport);

}  // namespace vorq::oa
