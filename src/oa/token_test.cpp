#include "src/oa/token.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "lib/base/time_value.h"
#include "testkit/base/jwt.h"

namespace vorq::oa {
namespace {

using testkit::Base64Url;
using testkit::Jwt;

constexpr int64_t kNow = 1720210208;
const std::string kHeader = R"({"alg":"HS256","typ":"JWT"})";

TEST(TokenValidAt, Expiry) {
  struct Case {
    std::string claims;
    bool want;
  } cases[] = {
      {R"({"exp":1720210209})", true},    {R"({"exp":1720210208})", true},  // expiring this very second still counts
      {R"({"exp":1720210207})", false},                                     // one second ago
      {R"({"exp":1720210208.75})", true}, {R"({"exp":1720210207.999})", false}, {R"({"exp":1e300})", true},
      {R"({"exp":-5})", false},           {R"({"sub":"device-7"})", true},  // no expiry: never expires
      {R"({"exp":"1720210209"})", false}, {R"({"exp":null})", false},           {R"({"exp":true})", false},
      {R"([1720210209])", false},       // claims must be an object
      {R"({"exp":1720210209)", false},  // not JSON
  };
  for (const auto& c : cases) EXPECT_EQ(TokenValidAt(Jwt(kHeader, c.claims), kNow), c.want) << c.claims;
}

TEST(TokenValidAt, ShapeAndEncoding) {
  const std::string claims = Base64Url(R"({"exp":1720210209})");
  const std::string header = Base64Url(kHeader);
  struct Case {
    std::string token;
    bool want;
  } cases[] = {
      {header + "." + claims + ".", true},                                     // signature is not read
      {Jwt(R"({"alg":"XYZ-unknown"})", R"({"exp":1720210209})", "!!"), true},  // nor the algorithm
      {header + "." + claims, false},                                          // two segments
      {header + "." + claims + ".sig.more", false},                            // four segments
      {header + "=." + claims + ".sig", false},                                // padding
      {"eyJ+" + header.substr(4) + "." + claims + ".sig", false},              // '+' is not base64url
      {Base64Url("[1,2]") + "." + claims + ".sig", false},                     // header not an object
      {"e." + claims + ".sig", false},                                         // impossible length
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TokenValidAt(c.token, kNow), c.want) << c.token;
}

// An expiry no time can show, before the year 1 or after 9999, is said as its number,
// however far ahead the clock asks.
TEST(TokenUnusable, ExpiryBeyondTheCalendarAsItsNumber) {
  constexpr int64_t kEnd = std::numeric_limits<int64_t>::max();
  struct Case {
    std::string exp;
    int64_t now;
    std::string want;
  } cases[] = {
      {"-62135596801", kNow, "expired at -62135596801"},
      {"253402300800", kEnd, "expired at 253402300800"},
      {"9223372036854774784", kEnd, "expired at 9223372036854774784"},  // 2^63 - 1024, the last double below 2^63
      {"253402300799", kEnd, "expired at " + TimeValue::FromUnixLocal(253402300799).RFC3339()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TokenUnusable(Jwt(kHeader, R"({"exp":)" + c.exp + "}"), c.now), c.want) << c.exp;
  }
}

}  // namespace
}  // namespace vorq::oa
