#include "src/utils/unique_arr.h"

#include <gtest/gtest.h>

namespace vorq::utils {
namespace {

TEST(UniqueArr, KeepsFirstOccurrences) {
  using V = std::vector<std::string>;
  EXPECT_EQ(UniqueArr(V{"x", "y", "x", "z", "y"}), (V{"x", "y", "z"}));
  EXPECT_EQ(UniqueArr(V{}), V{});
  EXPECT_EQ(UniqueArr(V{"", "", "A", "a"}), (V{"", "A", "a"}));
}

}  // namespace
}  // namespace vorq::utils
