#include "lib/svcman/service_logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <thread>

#include "lib/svcman/host.h"

namespace vorq::svcman {
namespace {

// A terminal settles the matter whatever the markers say. Without one, parent 1 or a non-empty
// marker means a service, and an empty marker counts as unset.
TEST(Interactive, ServiceManagersAreToldApart) {
  const struct {
    const char* name;
    bool tty;
    pid_t parent;
    std::map<std::string, std::string> env;
    bool want;
  } cases[] = {
      {"terminal", true, 4242, {}, true},
      {"terminal in a desktop session that runs under systemd", true, 4242, {{"INVOCATION_ID", "abc"}}, true},
      {"adopted by init", false, 1, {}, false},
      {"systemd service", false, 4242, {{"INVOCATION_ID", "abc"}}, false},
      {"upstart job", false, 4242, {{"UPSTART_JOB", "vorq"}}, false},
      {"openrc service", false, 4242, {{"RC_SVCNAME", "vorq"}}, false},
      {"empty marker", false, 4242, {{"INVOCATION_ID", ""}}, true},
      {"script without terminal", false, 4242, {}, true},
  };
  for (const auto& c : cases) {
    // The returned pointer refers into the case's own map, which outlives the call.
    auto getenv = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(Interactive(c.tty, c.parent, getenv), c.want) << c.name;
  }
}

TEST(ServiceLogger, ConsoleLinesCarryTheDateAndLevel) {
  auto logger = NewServiceLogger(true, nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(logger->Error("Failed to stop vorq"), Error());
  EXPECT_EQ(logger->Info("vorq service starting."), Error());
  std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(
      std::regex_match(printed, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d error: Failed to stop vorq\n)"
                                           R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d info: vorq service starting\.\n)")))
      << printed;
}

TEST(ServiceLogger, WriteFailuresReachTheErrorQueue) {
  auto errors = std::make_shared<ErrorQueue>(5);
  auto logger = NewServiceLogger(true, errors);
  // Standard error that cannot be written to.
  int saved = ::dup(STDERR_FILENO);
  // Writing to a descriptor opened for reading fails with EBADF, which gives the message expected
  // below.
  int read_only = ::open("/dev/null", O_RDONLY);
  ::dup2(read_only, STDERR_FILENO);
  // Only this call runs with the broken descriptor. The checks wait until standard error is
  // restored, so that their own failures can be printed.
  Error err = logger->Info("lost");
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(read_only);

  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "write standard error: Bad file descriptor");
  ASSERT_EQ(errors->size(), 1u);
  // The queue holds the same error that the caller got.
  EXPECT_EQ(errors->Pop(), err);
}

TEST(ErrorQueue, KeepsOrderAndHoldsAPusherWhileFull) {
  ErrorQueue queue(2);
  queue.Push(Error("a"));
  queue.Push(Error("b"));
  // Both places are taken, so this Push can finish only after the Pop below frees one. The join
  // then shows that it did, and "c" comes out behind "b".
  std::thread pusher([&] { queue.Push(Error("c")); });  // waits for room
  EXPECT_EQ(queue.Pop(), Error("a"));
  pusher.join();
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.Pop(), Error("b"));
  EXPECT_EQ(queue.Pop(), Error("c"));
}

}  // namespace
}  // namespace vorq::svcman
