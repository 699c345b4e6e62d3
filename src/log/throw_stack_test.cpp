#include "src/log/throw_stack.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

// Outside any unnamed namespace so that the test binary exports their names.
[[gnu::noinline]] void VorqRaiseTestFault() { throw std::runtime_error("raised"); }
[[gnu::noinline]] void VorqRaiseOtherFault() { throw std::logic_error("other"); }

namespace vorq::log {
namespace {

std::string FirstFrame() {
  const std::string text = ThrowStackText();
  return text.substr(0, text.find('\n'));
}

TEST(ThrowStack, NamesTheFunctionThatThrew) {
  try {
    VorqRaiseTestFault();
  } catch (const std::runtime_error&) {
    EXPECT_NE(FirstFrame().find("VorqRaiseTestFault()+0x"), std::string::npos) << ThrowStackText();
    // The callers follow, down to main.
    EXPECT_NE(ThrowStackText().find("(main+0x"), std::string::npos) << ThrowStackText();
  }
}

// A rethrow keeps the place of the first throw; a throw on another thread leaves this
// thread's record alone.
TEST(ThrowStack, RethrowAndOtherThreadsKeepTheRecord) {
  try {
    try {
      VorqRaiseTestFault();
    } catch (...) {
      std::thread([] {
        try {
          VorqRaiseOtherFault();
        } catch (...) {
        }
        EXPECT_NE(FirstFrame().find("VorqRaiseOtherFault"), std::string::npos) << ThrowStackText();
      }).join();
      throw;
    }
  } catch (const std::runtime_error&) {
    EXPECT_NE(FirstFrame().find("VorqRaiseTestFault"), std::string::npos) << ThrowStackText();
  }
}

}  // namespace
}  // namespace vorq::log
