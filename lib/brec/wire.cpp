#include "lib/brec/wire.h"

namespace vorq::brec {

void PutUint(std::string& out, uint64_t x) {
  if (x <= 127) {
    out += static_cast<char>(x);
    return;
  }
  int n = 0;
  for (uint64_t v = x; v != 0; v >>= 8) ++n;
  // The length byte is the count negated in eight bits: 256 needs two bytes and becomes fe 01 00.
  out += static_cast<char>(256 - n);
  for (int i = n - 1; i >= 0; --i) out += static_cast<char>((x >> (8 * i)) & 0xFF);
}

void PutInt(std::string& out, int64_t x) {
  // Bit 0 holds the sign. Complementing instead of negating keeps INT64_MIN from overflowing; -65
  // becomes 64, then 64 * 2 + 1 = 129.
  const uint64_t u = x < 0 ? (~static_cast<uint64_t>(x) << 1) | 1 : static_cast<uint64_t>(x) << 1;
  PutUint(out, u);
}

void PutString(std::string& out, std::string_view text) {
  PutUint(out, text.size());
  out.append(text);
}

uint64_t Reader::Uint() {
  if (!ok()) return 0;
  if (remaining() < 1) {
    Fail("unexpected end of data");
    return 0;
  }
  const auto first = static_cast<uint8_t>(data_[pos_]);
  if (first <= 127) {
    ++pos_;
    return first;
  }
  const size_t n = 256 - first;
  if (n > 8) {
    Fail("invalid unsigned integer length byte " + std::to_string(first));
    return 0;
  }
  // Checked before the length byte is consumed, so the error names that byte's offset.
  if (remaining() < 1 + n) {
    Fail("unexpected end of data in an unsigned integer");
    return 0;
  }
  ++pos_;
  uint64_t x = 0;
  for (size_t i = 0; i < n; ++i) x = (x << 8) | static_cast<uint8_t>(data_[pos_++]);
  return x;
}

int64_t Reader::Int() {
  const uint64_t u = Uint();
  return (u & 1) ? static_cast<int64_t>(~(u >> 1)) : static_cast<int64_t>(u >> 1);
}

std::string_view Reader::String() { return Bytes(Uint()); }

std::string_view Reader::Bytes(uint64_t count) {
  if (!ok()) return {};
  if (count > remaining()) {
    Fail("length " + std::to_string(count) + " exceeds the " + std::to_string(remaining()) + " bytes that remain");
    return {};
  }
  const std::string_view out = data_.substr(pos_, static_cast<size_t>(count));
  pos_ += static_cast<size_t>(count);
  return out;
}

uint64_t Reader::Count(const char* what) {
  const uint64_t count = Uint();
  if (ok() && count > remaining()) {
    Fail(std::to_string(count) + " " + what + " announced but only " + std::to_string(remaining()) + " bytes remain");
    return 0;
  }
  return count;
}

size_t Reader::Room(uint64_t count, size_t bytes) const {
  // Dividing avoids the overflow that count * bytes could have: with 100 bytes left, 50 elements
  // of 40 bytes get room for 2.
  const size_t fits = remaining() / (bytes == 0 ? 1 : bytes);
  return count < fits ? static_cast<size_t>(count) : fits;
}

size_t Reader::Narrow(size_t count) {
  const size_t former = end_;
  end_ = pos_ + count;
  return former;
}

void Reader::Fail(const std::string& what) {
  if (error_) return;
  error_ = Error(what + " at byte " + std::to_string(pos_));
}

}  // namespace vorq::brec
