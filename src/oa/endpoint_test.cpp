#include "src/oa/endpoint.h"

#include <gtest/gtest.h>

namespace vorq::oa {
namespace {

TEST(CheckOrigin, OnlyHttpsOrigins) {
  struct Case {
    const char* base;
    bool ok;
  } cases[] = {
      {"https://org.example", true},
      {"https://org.example:8443", true},
      {"HTTPS://org.example", true},
      {"https://127.0.0.1:50123", true},
      {"https://[::1]:8443", true},
      {"http://org.example", false},  // clear text would expose the token
      {"org.example", false},
      {"https://", false},
      {"https://org.example/", false},  // the endpoint path is ours to add
      {"https://org.example/api", false},
      {"https://org.example?x=1", false},
      {"https://org.example#top", false},
      {"https://user:pw@org.example", false},
      {"https://org.example:99999", false},
      {"https://org .example", false},
      {"https://org.example\n", false},
      {"ftp://org.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckOrigin(c.base).ok(), c.ok) << c.base;
}

}  // namespace
}  // namespace vorq::oa
