/*
 * Turns a duration text into signed nanoseconds by reading number and unit pairs from left to
 * right and adding them up. The sum is kept as an unsigned magnitude, and the sign read at the
 * start is applied once at the end. An error comes with a zero duration and quotes the whole text.
 */
#include "lib/sched/duration.h"

#include <cstdint>
#include <limits>

#include "lib/base/format.h"

namespace vorq::sched {
namespace {

// 2^63: the magnitude of the most negative duration.
constexpr uint64_t kLimit = uint64_t{1} << 63;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Nanoseconds per unit, 0 for an unknown unit.
uint64_t unitNanos(std::string_view unit) {
  if (unit == "ns") return 1;
  if (unit == "us") return 1000;
  if (unit == "ms") return 1000 * 1000;
  if (unit == "s") return 1000 * 1000 * 1000;
  if (unit == "m") return uint64_t{60} * 1000 * 1000 * 1000;
  if (unit == "h") return uint64_t{3600} * 1000 * 1000 * 1000;
  return 0;
}

}  // namespace

std::pair<std::chrono::nanoseconds, Error> ParseDuration(std::string_view text) {
  const auto invalid = [text] {
    return std::pair{std::chrono::nanoseconds{0}, Error(format::Sprintf("invalid duration %q", text))};
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Tested after the sign is gone, so "-0" and "+0" pass too; other numbers need a unit.
  if (s == "0") return {std::chrono::nanoseconds{0}, Error()};
  if (s.empty()) return invalid();

  uint64_t total = 0;
  while (!s.empty()) {
    // Whole part; stays at most kLimit so the checks below cannot overflow.
    uint64_t whole = 0;
    size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
      if (whole > kLimit) return invalid();
    }
    const bool has_whole = i > 0;
    // Fraction: digits past what 64 bits can hold only refine below a nanosecond.
    uint64_t fraction = 0;
    double scale = 1;
    bool has_fraction = false;
    if (i < s.size() && s[i] == '.') {
      for (++i; i < s.size() && isDigit(s[i]); ++i) {
        has_fraction = true;
        // Stops growing while ten times the value still fits; later digits are read past but leave
        // fraction and scale alone.
        if (fraction < std::numeric_limits<uint64_t>::max() / 100) {
          fraction = fraction * 10 + static_cast<uint64_t>(s[i] - '0');
          scale *= 10;
        }
      }
    }
    if (!has_whole && !has_fraction) return invalid();

    const size_t unit_start = i;
    while (i < s.size() && s[i] != '.' && !isDigit(s[i])) ++i;
    const std::string_view unit = s.substr(unit_start, i - unit_start);
    if (unit.empty()) {
      return {std::chrono::nanoseconds{0}, Error(format::Sprintf("missing unit in duration %q", text))};
    }
    const uint64_t per_unit = unitNanos(unit);
    if (per_unit == 0) {
      return {std::chrono::nanoseconds{0}, Error(format::Sprintf("unknown unit %q in duration %q", unit, text))};
    }
    // Dividing avoids overflow in the product: for hours the quotient is 2562047, so 3000000h
    // stops here.
    if (whole > kLimit / per_unit) return invalid();
    uint64_t value = whole * per_unit;
    if (fraction > 0) {
      // For 1.5h this adds 5 * (3.6e12 / 10) = 1.8e12ns, half an hour; the cast drops what is
      // below a nanosecond.
      value += static_cast<uint64_t>(static_cast<double>(fraction) * (static_cast<double>(per_unit) / scale));
      if (value > kLimit) return invalid();
    }
    // Written as a subtraction because total + value could wrap; total never exceeds kLimit.
    if (value > kLimit - total) return invalid();
    total += value;
    s.remove_prefix(i);
  }
  // Negated while unsigned, so a magnitude of 2^63 becomes the lowest int64_t without signed
  // overflow.
  if (negative) return {std::chrono::nanoseconds{static_cast<int64_t>(uint64_t{0} - total)}, Error()};
  if (total == kLimit) return invalid();
  return {std::chrono::nanoseconds{static_cast<int64_t>(total)}, Error()};
}

}  // namespace vorq::sched
