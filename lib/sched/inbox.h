// The scheduler loop's inputs: four bounded queues (add, change, remove, stop) and the
// loop's timer, waited on together. The timer is ready at its deadline or when woken.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <variant>

#include "lib/sched/entry.h"

namespace vorq::sched {

class Inbox {
 public:
  // Messages of one kind that may wait before a sender blocks.
  static constexpr size_t kCapacity = 20;

  struct Timer {};
  struct Add {
    EntryPtr entry;
  };
  struct Change {
    EntryPtr entry;
  };
  struct Remove {
    EntryRef ref;
  };
  struct Stop {
    uint64_t generation = 0;  // of the loop it ends
  };
  using Message = std::variant<Timer, Add, Change, Remove, Stop>;

  // Queues a message other than Timer; waits while kCapacity messages of its kind wait.
  void Put(Message message);

  // Makes the timer ready at once, for the next Take (the clock was set).
  void Wake();

  // Waits until a message is queued or `deadline` has passed or Wake was called (then
  // the timer is ready), and takes one of the ready sources picked at random, so none
  // can starve the others.
  Message Take(std::chrono::steady_clock::time_point deadline);

 private:
  static constexpr size_t kQueues = std::variant_size_v<Message> - 1;  // all but Timer

  bool anyQueued() const;

  std::mutex mu_;
  std::condition_variable arrived_;
  std::condition_variable space_;
  std::array<std::deque<Message>, kQueues> queues_;  // queues_[i] holds messages of index i + 1
  bool woken_ = false;
  std::minstd_rand random_{
      static_cast<std::minstd_rand::result_type>(std::chrono::steady_clock::now().time_since_epoch().count())};
};

}  // namespace vorq::sched
