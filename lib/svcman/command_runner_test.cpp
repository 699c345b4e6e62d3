#include "lib/svcman/command_runner.h"

#include <gtest/gtest.h>

namespace vorq::svcman {
namespace {

TEST(SystemRunner, PassesArgumentsAsTheyAreAndReportsFailures) {
  auto runner = NewSystemRunner();
  // No shell between us and the program: blanks, quotes and $ arrive untouched.
  CommandResult echoed =
      runner->Run({"/bin/sh", "-c", "printf '%s|' \"$@\"; printf 'e' >&2", "sh", "a b", "$HOME", "'q'"});
  EXPECT_EQ(echoed.err, Error());
  EXPECT_EQ(echoed.output, "a b|$HOME|'q'|e");

  CommandResult failed = runner->Run({"/bin/sh", "-c", "echo 'unit not found'; exit 5"});
  EXPECT_EQ(failed.err, Error(R"(["/bin/sh" "-c" "echo 'unit not found'; exit 5"]: exit status 5: unit not found)"));

  CommandResult missing = runner->Run({"/no/such/tool", "x"});
  EXPECT_EQ(missing.err, Error(R"(["/no/such/tool" "x"]: No such file or directory)"));
  EXPECT_TRUE(runner->Run({}).err);
}

}  // namespace
}  // namespace vorq::svcman
