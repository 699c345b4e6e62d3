// libFuzzer target of the access token's reading: the token comes from the organisation
// server and is kept in the home directory, and the agent reads its claims without a key.
// Any text must give an answer, never a fault, and a token good now must have been good
// at every earlier time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "src/oa/token.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string token(reinterpret_cast<const char*>(data), size);
  // From the earliest time to the latest, so each answer may only go from good to not.
  constexpr int64_t kTimes[] = {std::numeric_limits<int64_t>::min(), -1, 0, 1720152608, int64_t{1} << 53,
                                std::numeric_limits<int64_t>::max()};
  bool good = true;
  for (const int64_t now : kTimes) {
    const bool now_good = vorq::oa::TokenValidAt(token, now);
    if (now_good && !good) std::abort();
    good = now_good;
  }
  return 0;
}
