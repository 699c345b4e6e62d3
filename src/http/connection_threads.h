// httplib's task queue for the control server: every accepted connection is served on
// a thread of its own. httplib's own pool serves at most 8 connections at once and
// leaves the others waiting, which a client polling /status during a scan must not see.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace vorq::http {

class ConnectionThreads : public httplib::TaskQueue {
 public:
  // Starts `serve` on a new thread. When no thread can be had, the connection is served
  // on the caller's (the accepting) thread rather than dropped.
  void enqueue(std::function<void()> serve) override;
  // Waits until every connection thread has finished; the server outlives them all.
  void shutdown() override;

 private:
  std::mutex mu_;
  std::condition_variable all_done_;
  size_t active_ = 0;
};

}  // namespace vorq::http
