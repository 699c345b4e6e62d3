#include "lib/svcman/signal_wait.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <thread>

namespace vorq::svcman {
namespace {

using namespace std::chrono_literals;

bool Caught(int sig) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now.sa_handler != SIG_DFL;
}

TEST(WaitForTermination, ReturnsTheSignalAndRestoresItsHandling) {
  for (int sig : {SIGINT, SIGTERM}) {
    auto waited = std::async(std::launch::async, WaitForTermination);
    // The signal may only be sent once it is caught: until then it would end the test.
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !Caught(sig) && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(Caught(sig)) << "handler never installed";
    ::kill(::getpid(), sig);
    ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waited.get(), sig);
    EXPECT_FALSE(Caught(sig));
  }
}

}  // namespace
}  // namespace vorq::svcman
