#include "src/app/walk/walk_priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "lib/pool/thread.h"
#include "testkit/agent/log_capture.h"
#include "testkit/agent/thread_priority.h"

namespace vorq::app {
namespace {

using testkit::CurrentThreadPriority;
using testkit::ThreadPriority;

TEST(WalkPriority, LowOnlyOnTheWalksOwnThread) {
  for (const bool lower : {true, false}) {
    SCOPED_TRACE(lower ? "lowered" : "normal");
    const ThreadPriority before = CurrentThreadPriority();
    ThreadPriority during;
    WalkPriority priority;
    priority.Run(lower, [&] { during = CurrentThreadPriority(); });
    const ThreadPriority after = CurrentThreadPriority();

    EXPECT_EQ(after.nice, before.nice);
    EXPECT_EQ(after.io, before.io);
    if (lower) {
      EXPECT_NE(during.thread, before.thread);
      EXPECT_EQ(during.nice, std::max(before.nice, 10));
      if (before.io != -1) {
        EXPECT_TRUE(during.IdleIo()) << during.io;
      }
    } else {
      EXPECT_EQ(during.thread, before.thread);
      EXPECT_EQ(during.nice, before.nice);
      EXPECT_EQ(during.io, before.io);
    }
  }
}

// A caller already further down is not brought up to 10.
TEST(WalkPriority, NeverRaisesANiceCaller) {
  int during = 0;
  pool::Thread([&] {
    ASSERT_EQ(::setpriority(PRIO_PROCESS, ::gettid(), 15), 0);
    WalkPriority().Run(true, [&] { during = ::getpriority(PRIO_PROCESS, ::gettid()); });
  }).join();
  EXPECT_EQ(during, 15);
}

TEST(WalkPriority, RefusalsAreSaidOnceAndTheWalkGoesOn) {
  testkit::LogCapture log;
  const auto refuse = [](int error) {
    errno = error;
    return -1;
  };
  WalkPriority priority(PriorityCalls{[&] { return refuse(ENOSYS); }, [&](int) { return refuse(EACCES); }});
  int walks = 0;
  for (int i = 0; i < 3; ++i) priority.Run(true, [&] { ++walks; });
  EXPECT_EQ(walks, 3);
  EXPECT_EQ(log.Count(log::Level::Debug, "walks stay in their I/O class, ioprio_set: Function not implemented"), 1);
  EXPECT_EQ(log.Count(log::Level::Debug, "walks stay at their nice, setpriority: Permission denied"), 1);
}

TEST(WalkPriority, WhatTheWalkThrowsReachesTheCaller) {
  EXPECT_THROW(WalkPriority().Run(true, [] { throw std::runtime_error("walk"); }), std::runtime_error);
}

}  // namespace
}  // namespace vorq::app
