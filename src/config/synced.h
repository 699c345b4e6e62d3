// A value that several threads read and replace whole, guarded by its own mutex.
#pragma once

#include <mutex>
#include <utility>

namespace vorq::config {

template <class T>
class Synced {
 public:
  Synced() = default;
  explicit Synced(T value) : value_(std::move(value)) {}
  Synced(const Synced&) = delete;
  Synced& operator=(const Synced&) = delete;

  T Load() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void Store(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mu_;
  T value_{};
};

}  // namespace vorq::config
