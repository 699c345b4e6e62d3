#include "lib/sched/parser.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/base/format.h"
#include "lib/sched/delay_schedule.h"
#include "lib/sched/duration.h"
#include "lib/sched/spec_schedule.h"

namespace vorq::sched {
namespace {

using Result = std::pair<std::shared_ptr<Schedule>, Error>;
using Name = std::pair<std::string_view, int64_t>;

// The value range of one field and the names accepted in place of numbers.
struct Bounds {
  // Both ends are inclusive and lie within 0 to 59 in the tables below, so a value can serve as a
  // bit number in 64 bits.
  int64_t min, max;
  std::span<const Name> names;
};

constexpr Name kMonthNames[] = {{"jan", 1}, {"feb", 2}, {"mar", 3}, {"apr", 4},  {"may", 5},  {"jun", 6},
                                {"jul", 7}, {"aug", 8}, {"sep", 9}, {"oct", 10}, {"nov", 11}, {"dec", 12}};
constexpr Name kDowNames[] = {{"sun", 0}, {"mon", 1}, {"tue", 2}, {"wed", 3}, {"thu", 4}, {"fri", 5}, {"sat", 6}};

constexpr Bounds kSeconds{0, 59, {}};
constexpr Bounds kMinutes{0, 59, {}};
constexpr Bounds kHours{0, 23, {}};
constexpr Bounds kDom{1, 31, {}};
constexpr Bounds kMonths{1, 12, kMonthNames};
constexpr Bounds kDow{0, 6, kDowNames};

// The six field positions in order, with the text a position gets when the spec leaves
// it out.
constexpr std::array<ParseOption, 6> kPlaces = {FieldSecond, FieldMinute, FieldHour, FieldDom, FieldMonth, FieldDow};
// Leaving out the seconds thus means second 0, not every second.
constexpr std::array<std::string_view, 6> kDefaults = {"0", "0", "0", "*", "*", "*"};
constexpr std::array<const Bounds*, 6> kBounds = {&kSeconds, &kMinutes, &kHours, &kDom, &kMonths, &kDow};

Result fail(Error err) { return {nullptr, std::move(err)}; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Fields separated by runs of white space.
std::vector<std::string_view> splitFields(std::string_view s) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    if (i > start) fields.push_back(s.substr(start, i - start));
  }
  return fields;
}

// Every piece between separators, empty ones included.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> pieces;
  // "1,,2" gives "1", "" and "2". A text without the separator comes back as one piece, so callers
  // may read the first element unchecked.
  for (size_t at; (at = s.find(separator)) != std::string_view::npos; s.remove_prefix(at + 1)) {
    pieces.push_back(s.substr(0, at));
  }
  pieces.push_back(s);
  return pieces;
}

// Reads a non-negative decimal number into *out, which is written on success alone. A minus sign
// is read too, so that a step of -5 gets a message of its own.
Error mustParseInt(std::string_view text, int64_t* out) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return Error(format::Sprintf("failed to parse int from %s: not a decimal integer", text));
  constexpr uint64_t kMagnitudeLimit = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return Error(format::Sprintf("failed to parse int from %s: not a decimal integer", text));
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    if (magnitude > kMagnitudeLimit) {
      return Error(format::Sprintf("failed to parse int from %s: number out of range", text));
    }
  }
  if (!negative && magnitude == kMagnitudeLimit) {
    return Error(format::Sprintf("failed to parse int from %s: number out of range", text));
  }
  const int64_t value = negative ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
  if (value < 0) return Error(format::Sprintf("negative number (%d) not allowed: %s", value, text));
  *out = value;
  return Error();
}

// Names match whole and in either case: "MON" gives 1 for a weekday, while "monday" falls through
// to the number reader and fails there.
Error parseIntOrName(std::string_view text, const Bounds& bounds, int64_t* out) {
  if (!bounds.names.empty()) {
    std::string lower(text);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& [name, value] : bounds.names) {
      if (lower == name) {
        *out = value;
        return Error();
      }
    }
  }
  return mustParseInt(text, out);
}

// Sets bits start, start + step and so on up to end. It needs a start of at least 0, an end below
// 64 and a step above 0, which getRange checks first. For 5, 59 and 15 it sets bits 5, 20, 35 and
// 50.
uint64_t getBits(int64_t start, int64_t end, int64_t step) {
  uint64_t bits = 0;
  for (int64_t i = start; i <= end; i += step) {
    bits |= uint64_t{1} << i;
    if (step > end - i) break;  // the next step would pass the end (or overflow)
  }
  return bits;
}

uint64_t all(const Bounds& bounds) { return getBits(bounds.min, bounds.max, 1) | kStarBit; }

Error getRange(std::string_view part, const Bounds& bounds, uint64_t* bits) {
  const std::vector<std::string_view> slashes = split(part, '/');
  const std::vector<std::string_view> hyphens = split(slashes[0], '-');
  int64_t start = 0, end = 0;
  bool star = false;
  if (hyphens[0] == "*" || hyphens[0] == "?") {
    start = bounds.min;
    end = bounds.max;
    star = true;
  } else {
    if (Error err = parseIntOrName(hyphens[0], bounds, &start)) return err;
    switch (hyphens.size()) {
      case 1: end = start; break;
      case 2:
        if (Error err = parseIntOrName(hyphens[1], bounds, &end)) return err;
        break;
      default: return Error(format::Sprintf("too many hyphens: %s", part));
    }
  }

  int64_t step = 1;
  switch (slashes.size()) {
    case 1: break;
    case 2:
      if (Error err = mustParseInt(slashes[1], &step)) return err;
      if (hyphens.size() == 1) end = bounds.max;  // "5/15" runs to the top of the range
      if (step > 1) star = false;
      break;
    default: return Error(format::Sprintf("too many slashes: %s", part));
  }

  if (start < bounds.min) {
    return Error(format::Sprintf("beginning of range (%d) below minimum (%d): %s", start, bounds.min, part));
  }
  if (end > bounds.max) {
    return Error(format::Sprintf("end of range (%d) above maximum (%d): %s", end, bounds.max, part));
  }
  if (start > end) {
    return Error(format::Sprintf("beginning of range (%d) beyond end of range (%d): %s", start, end, part));
  }
  if (step == 0) return Error(format::Sprintf("step of range should be a positive number: %s", part));

  *bits = getBits(start, end, step) | (star ? kStarBit : 0);
  return Error();
}

Error getField(std::string_view field, const Bounds& bounds, uint64_t* bits) {
  uint64_t result = 0;
  for (const std::string_view part : split(field, ',')) {
    if (part.empty()) continue;
    uint64_t part_bits = 0;
    if (Error err = getRange(part, bounds, &part_bits)) return err;
    result |= part_bits;
  }
  *bits = result;
  return Error();
}

// Maps the given fields onto the six positions, filling what the options leave out.
Error normalizeFields(const std::vector<std::string_view>& fields, ParseOption options,
                      std::array<std::string_view, 6>* out) {
  // An optional field is also switched on as a normal one, so that it counts towards max. options
  // is a copy, so the caller's flags stay as they are.
  int optionals = 0;
  if (options & FieldSecondOptional) {
    options |= FieldSecond;
    ++optionals;
  }
  if (options & FieldDowOptional) {
    options |= FieldDow;
    ++optionals;
  }
  // With two optional fields, one missing field could be either of them.
  if (optionals > 1) return Error("multiple optionals may not be configured");

  int max = 0;
  for (const ParseOption place : kPlaces) {
    if (options & place) ++max;
  }
  const int min = max - optionals;
  const int count = static_cast<int>(fields.size());
  if (count < min || count > max) {
    if (optionals > 0) {
      return Error(format::Sprintf("expected %d to %d fields, found %d: %v", min, max, count, fields));
    }
    return Error(format::Sprintf("expected exactly %d fields, found %d: %v", min, count, fields));
  }

  std::vector<std::string_view> given = fields;
  // One field is short, and it can only be the optional one. With optional seconds, "30 4 * * *"
  // becomes "0 30 4 * * *"; an optional weekday is added as * at the end.
  if (min < max && count == min) {
    if (options & FieldDowOptional) {
      given.push_back(kDefaults[5]);
    } else {
      given.insert(given.begin(), kDefaults[0]);
    }
  }
  *out = kDefaults;
  size_t next = 0;
  for (size_t i = 0; i < kPlaces.size(); ++i) {
    // given now holds one text for each position switched on, so next cannot run past its end.
    if (options & kPlaces[i]) (*out)[i] = given[next++];
  }
  return Error();
}

Result parseDelay(std::string_view spec, std::string_view prefix, bool once) {
  auto [duration, err] = ParseDuration(spec.substr(prefix.size()));
  if (err) return fail(Error(format::Sprintf("failed to parse duration %s: %s", spec, err.message())));
  if (once) return {Once(duration), Error()};
  return {Every(duration), Error()};
}

// Builds the named schedules directly as bit sets and passes delays on. Names must match exactly,
// letter case included. The zone goes into the named schedules; a delay makes no use of it.
Result parseDescriptor(std::string_view spec, const Location& location) {
  constexpr uint64_t kFirst = uint64_t{1} << 0;  // seconds, minutes, hours, Sunday
  constexpr uint64_t kOne = uint64_t{1} << 1;    // the first day, January
  const auto make = [&](uint64_t hour, uint64_t dom, uint64_t month, uint64_t dow) {
    auto s = std::make_shared<SpecSchedule>();
    s->Second = kFirst;
    s->Minute = kFirst;
    s->Hour = hour;
    s->Dom = dom;
    s->Month = month;
    s->Dow = dow;
    s->Location = location;
    return Result{std::move(s), Error()};
  };
  if (spec == "@yearly" || spec == "@annually") return make(kFirst, kOne, kOne, all(kDow));
  if (spec == "@monthly") return make(kFirst, kOne, all(kMonths), all(kDow));
  // Bit 0 of the weekday is Sunday, so this means Sunday at 00:00:00.
  if (spec == "@weekly") return make(kFirst, all(kDom), all(kMonths), kFirst);
  if (spec == "@daily" || spec == "@midnight") return make(kFirst, all(kDom), all(kMonths), all(kDow));
  if (spec == "@hourly") return make(all(kHours), all(kDom), all(kMonths), all(kDow));

  // The trailing space is part of the prefix, so "@every5s" is an unrecognized descriptor.
  constexpr std::string_view kEvery = "@every ";
  constexpr std::string_view kOnce = "@once ";
  if (spec.starts_with(kEvery)) return parseDelay(spec, kEvery, false);
  if (spec.starts_with(kOnce)) return parseDelay(spec, kOnce, true);
  return fail(Error(format::Sprintf("unrecognized descriptor: %s", spec)));
}

}  // namespace

// Gives a schedule with an empty error, or a null schedule with the reason. The field texts are
// views into spec or the default table and are not kept in the schedule.
std::pair<std::shared_ptr<Schedule>, Error> Parser::Parse(std::string_view spec) const {
  if (spec.empty()) return fail(Error("empty spec string"));

  Location location = Location::Local();
  if (spec.starts_with("TZ=") || spec.starts_with("CRON_TZ=")) {
    const size_t eq = spec.find('=');
    const size_t space = spec.find(' ');
    if (space == std::string_view::npos) {
      return fail(Error(format::Sprintf("time zone prefix without a schedule after it: %s", spec)));
    }
    // For "TZ=Asia/Tokyo 0 5 * * *", eq is 2 and space is 13, so the name is the 10 characters
    // from position 3.
    const std::string_view name = spec.substr(eq + 1, space - eq - 1);
    auto [loaded, err] = Location::Load(name);
    if (err) return fail(Error(format::Sprintf("provided bad location %s: %v", name, err)));
    location = loaded;
    // Trimming brings an @ to the front even after several spaces, where the test below looks for
    // it.
    spec = trim(spec.substr(space));
  }

  if (spec.starts_with('@')) {
    if (!(options_ & AcceptDescriptor)) {
      return fail(Error(format::Sprintf("parser does not accept descriptors: %v", spec)));
    }
    return parseDescriptor(spec, location);
  }

  std::array<std::string_view, 6> texts;
  if (Error err = normalizeFields(splitFields(spec), options_, &texts)) return fail(std::move(err));
  std::array<uint64_t, 6> bits{};
  for (size_t i = 0; i < texts.size(); ++i) {
    // Default texts go through the same reading as given ones, so a left-out day ends up exactly
    // like a written *.
    if (Error err = getField(texts[i], *kBounds[i], &bits[i])) return fail(std::move(err));
  }
  auto schedule = std::make_shared<SpecSchedule>();
  schedule->Second = bits[0];
  schedule->Minute = bits[1];
  schedule->Hour = bits[2];
  schedule->Dom = bits[3];
  schedule->Month = bits[4];
  schedule->Dow = bits[5];
  schedule->Location = location;
  return {std::move(schedule), Error()};
}

}  // namespace vorq::sched
