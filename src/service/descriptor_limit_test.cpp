#include "src/service/descriptor_limit.h"

#include <gtest/gtest.h>

namespace vorq::service {
namespace {

TEST(DescriptorLimit, TheHardLimitCappedAndNeverLower) {
  struct Case {
    rlim_t soft, hard, want;
  } cases[] = {
      {1024, 4096, 4096},        {1024, 1048576, kDescriptorCap}, {1024, RLIM_INFINITY, kDescriptorCap},
      {100000, 1048576, 100000},  // already above the cap: left alone
      {1024, 1024, 1024},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WantedDescriptorLimit(rlimit{c.soft, c.hard}), c.want) << c.soft << " " << c.hard;
  }
}

TEST(DescriptorLimit, RaisesTheSoftLimitOfThisProcess) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  // With at least 256 available, raising from 128 must give a visibly higher limit.
  if (original.rlim_max < 256) GTEST_SKIP() << "hard limit too low to lower the soft one";
  rlimit lowered = original;
  lowered.rlim_cur = 128;  // anyone may lower a soft limit
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  RaiseDescriptorLimit();
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  // The hard limit was not touched, so the lowered pair still leads to the full target.
  EXPECT_EQ(now.rlim_cur, WantedDescriptorLimit(lowered));
  EXPECT_GT(now.rlim_cur, 128u);
  ::setrlimit(RLIMIT_NOFILE, &original);
}

}  // namespace
}  // namespace vorq::service
