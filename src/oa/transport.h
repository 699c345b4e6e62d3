// How the organisation-server calls reach the server, so that tests can stand in for it.
#pragma once

#include <functional>

#include "lib/base/error.h"
#include "src/oa/client.h"

namespace vorq::oa {

// What the calls ask of the network. The real one is RealTransport(); tests of the code
// above this package hand in one that answers in process.
struct Transport {
  // One POST to the server's endpoint, with Post's contract (client.h).
  std::function<Error(const PostRequest& request, Reply& reply)> post;
};

// Post itself: HTTPS through libcurl.
const Transport& RealTransport();

}  // namespace vorq::oa
