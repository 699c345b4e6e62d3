#include "src/http/connection_threads.h"

#include <system_error>
#include <thread>
#include <utility>

#include "src/log/logger.h"

namespace vorq::http {

void ConnectionThreads::enqueue(std::function<void()> serve) {
  {
    std::lock_guard lock(mu_);
    ++active_;
  }
  auto run = [this, serve = std::move(serve)] {
    serve();
    // Notified under the lock: shutdown() cannot return, and this object go away, while
    // this thread still touches it.
    std::lock_guard lock(mu_);
    if (--active_ == 0) all_done_.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error& e) {
    log::Errorf("control connection served on the listener thread, no thread for it: %s", e.what());
    run();
  }
}

void ConnectionThreads::shutdown() {
  std::unique_lock lock(mu_);
  all_done_.wait(lock, [this] { return active_ == 0; });
}

}  // namespace vorq::http
