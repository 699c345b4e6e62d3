// A small bounded queue of errors between two threads: the service logger pushes the
// errors it meets, a task of the caller's takes them and prints them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "lib/base/error.h"

namespace vorq::svcman {

class ErrorQueue {
 public:
  // Holds up to `capacity` errors (at least one).
  explicit ErrorQueue(size_t capacity);
  ErrorQueue(const ErrorQueue&) = delete;
  ErrorQueue& operator=(const ErrorQueue&) = delete;

  // Adds an error; waits while the queue is full.
  void Push(Error err);
  // Takes the oldest error; waits while the queue is empty.
  Error Pop();
  size_t size() const;

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Error> items_;
};

}  // namespace vorq::svcman
