// The byte-level elements of the stored form: unsigned and signed integers, texts,
// and a bounds-checked reader over untrusted bytes.
//
//   u(x)  x <= 127: one byte; else one byte -n (0xFF for 1 ... 0xF8 for 8) and x in
//         n big-endian bytes, as few as possible
//   i(x)  u(2x) for x >= 0, u(2(-x-1)+1) for x < 0
//   s(t)  u(byte length), then the bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace vorq::brec {

void PutUint(std::string& out, uint64_t x);
void PutInt(std::string& out, int64_t x);
void PutString(std::string& out, std::string_view text);

// Writes the field steps of one record: each written field is preceded by the distance
// from the field written before it (the first from -1); End writes the closing 0.
class RecordWriter {
 public:
  explicit RecordWriter(std::string& out) : out_(out) {}
  void Field(size_t index) {
    PutUint(out_, static_cast<uint64_t>(index - prev_));
    prev_ = index;
  }
  void End() { PutUint(out_, 0); }

 private:
  std::string& out_;
  size_t prev_ = static_cast<size_t>(-1);  // wraps so that field 0 is one step away
};

// Reads elements from untrusted bytes. The first failure sticks: later reads return
// zero values and consume nothing, so a caller may check ok() once per loop turn.
// Reads never pass the current limit (the end of the data or of a narrowed message).
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data), end_(data.size()) {}

  uint64_t Uint();
  int64_t Int();
  std::string_view String();
  std::string_view Bytes(uint64_t count);
  // The count of a list whose `what` take at least one byte each: more than remain
  // is an error, so no caller ever makes room for more than the data can hold.
  uint64_t Count(const char* what);
  // How many of `count` announced elements, `bytes` each in memory, to make room for up
  // front: never more memory than the bytes that remain. A count that passed Count may
  // still cost far more in memory than on the wire (one byte there can be a record of a
  // hundred bytes here); a list longer than its room grows as its elements arrive.
  size_t Room(uint64_t count, size_t bytes) const;

  // Bytes left before the current limit.
  size_t remaining() const { return end_ - pos_; }
  size_t offset() const { return pos_; }

  // Limits reading to the next `count` bytes (count <= remaining()); returns the
  // former limit for Widen.
  size_t Narrow(size_t count);
  void Widen(size_t end) { end_ = end; }

  bool ok() const { return !error_; }
  const Error& error() const { return error_; }
  // Records a failure (only the first one is kept), naming the current byte offset.
  void Fail(const std::string& what);

 private:
  std::string_view data_;
  size_t pos_ = 0;
  size_t end_;
  Error error_;
};

}  // namespace vorq::brec
