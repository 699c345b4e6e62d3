// Error values returned beside results. An empty Error means success.
//
// Errors compare by kind and text, so package-level sentinels (ErrPoolIsClosed,
// ErrLockBusy ...) can be tested with ==. An error may carry an empty text: that is
// still a failure (a server reply that was empty, for example).
#pragma once

#include <string>
#include <utility>

namespace vorq {

class Error {
 public:
  // No error.
  Error() = default;
  // A failure with the given text. `temporary` marks errors that a caller may retry.
  explicit Error(std::string message, bool temporary = false)
      : failed_(true), temporary_(temporary), message_(std::move(message)) {}

  // True when this is a failure.
  explicit operator bool() const { return failed_; }
  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }
  bool temporary() const { return temporary_; }

  friend bool operator==(const Error& a, const Error& b) {
    return a.failed_ == b.failed_ && a.temporary_ == b.temporary_ && a.message_ == b.message_;
  }

 private:
  bool failed_ = false;
  bool temporary_ = false;
  std::string message_;
};

}  // namespace vorq
