// printf-style formatting with the verbs our log lines and messages use.
//
//   %v   a value in its default text form      %+v  the same, with record field names
//   %q   a double-quoted, escaped text         %d   a decimal integer
//   %s   a text                                %x   hexadecimal
//   %%   a percent sign                        width and the flags 0 - + are honoured
//
// Lists print as "[a b c]" (with %q: ["a" "b" "c"]); records print as "{a b}" or, with
// %+v, "{Name:a Path:[b]}". A type takes part by declaring, in its own namespace,
//   void FormatValue(std::string& out, const T& value, const vorq::format::Spec& spec);
// usually written with RecordPrinter. All formatting rules live here and in format.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/base/error.h"

namespace vorq::format {

struct Spec {
  char verb = 'v';
  bool plus = false;   // %+v: field names; %+d: always a sign
  bool minus = false;  // pad on the right
  bool zero = false;   // pad numbers with zeros
  bool sharp = false;
  int width = -1;
  int precision = -1;
};

// Quoting: printable characters stay, others become \n, \t, \x.., \u.... escapes.
std::string Quote(std::string_view text);
// A text as it may go to a terminal: itself, or its Quote when it holds a control
// character (C0, DEL, or C1 in UTF-8) that could drive the terminal instead of being shown.
std::string Shown(std::string_view text);
// Lower-case hexadecimal, two digits a byte: digests, identifiers, raw stored bytes.
std::string Hex(std::string_view bytes);
// `head` then `text`, as they stand when together they hold at most `max` bytes; else
// their first `max` bytes, less the start of a UTF-8 sequence the cut would split, and
// " [... N bytes left out]". For messages that carry outside input of any length: only
// what is kept is copied.
std::string Clip(std::string_view head, std::string_view text, size_t max);
inline std::string Clip(std::string_view text, size_t max) { return Clip({}, text, max); }
// Appends one integer as the verb asks (d, x, X, o, b, c, v, q).
void AppendInt(std::string& out, uint64_t magnitude, bool negative, const Spec& spec);
void AppendText(std::string& out, std::string_view text, const Spec& spec);
void AppendFloat(std::string& out, double value, const Spec& spec);
// Pads `body` (already formatted) to spec.width.
void Pad(std::string& out, std::string_view body, const Spec& spec, bool numeric);

// ---- Built-in value kinds ---------------------------------------------------------

inline void FormatValue(std::string& out, bool v, const Spec& spec) { Pad(out, v ? "true" : "false", spec, false); }
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         !std::is_same_v<T, char>) void FormatValue(std::string& out, T v, const Spec& spec) {
  if constexpr (std::is_signed_v<T>) {
    const bool negative = v < 0;
    const uint64_t magnitude =
        negative ? uint64_t(0) - static_cast<uint64_t>(static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
    AppendInt(out, magnitude, negative, spec);
  } else {
    AppendInt(out, static_cast<uint64_t>(v), false, spec);
  }
}
inline void FormatValue(std::string& out, char v, const Spec& spec) { AppendText(out, std::string_view(&v, 1), spec); }
template <class T>
requires std::is_floating_point_v<T>
void FormatValue(std::string& out, T v, const Spec& spec) { AppendFloat(out, static_cast<double>(v), spec); }
inline void FormatValue(std::string& out, std::string_view v, const Spec& spec) { AppendText(out, v, spec); }
inline void FormatValue(std::string& out, const std::string& v, const Spec& spec) { AppendText(out, v, spec); }
inline void FormatValue(std::string& out, const char* v, const Spec& spec) {
  AppendText(out, v ? std::string_view(v) : std::string_view("<nil>"), spec);
}
// An error prints as its text; no error prints as <nil>.
inline void FormatValue(std::string& out, const Error& e, const Spec& spec) {
  AppendText(out, e ? std::string_view(e.message()) : std::string_view("<nil>"), spec);
}
template <class Rep, class Period>
void FormatValue(std::string& out, std::chrono::duration<Rep, Period> d, const Spec& spec);

template <class T>
void FormatValue(std::string& out, const std::vector<T>& list, const Spec& spec);
template <class T>
void FormatValue(std::string& out, const std::shared_ptr<T>& p, const Spec& spec);
template <class T>
void FormatValue(std::string& out, const std::optional<T>& p, const Spec& spec);

// Calls the FormatValue overload for T, found here or in T's namespace.
template <class T>
void AppendValue(std::string& out, const T& value, const Spec& spec) {
  FormatValue(out, value, spec);
}

// A duration as text ("1.5s", "2m0s", "100ms").
std::string DurationText(std::chrono::nanoseconds d);
template <class Rep, class Period>
void FormatValue(std::string& out, std::chrono::duration<Rep, Period> d, const Spec& spec) {
  Pad(out, DurationText(std::chrono::duration_cast<std::chrono::nanoseconds>(d)), spec, false);
}

template <class T>
void FormatValue(std::string& out, const std::vector<T>& list, const Spec& spec) {
  Spec inner = spec;
  inner.width = -1;
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ' ';
    AppendValue(out, list[i], inner);
  }
  out += ']';
}

// A pointer to a record prints as &{...}, like the record behind it; null prints <nil>.
template <class T>
void FormatValue(std::string& out, const std::shared_ptr<T>& p, const Spec& spec) {
  if (!p) {
    out += "<nil>";
    return;
  }
  out += '&';
  AppendValue(out, *p, spec);
}
template <class T>
void FormatValue(std::string& out, const std::optional<T>& p, const Spec& spec) {
  if (!p) {
    out += "<nil>";
    return;
  }
  AppendValue(out, *p, spec);
}

// Writes a record as {v1 v2} or, under %+v, {Name1:v1 Name2:v2}.
class RecordPrinter {
 public:
  RecordPrinter(std::string& out, const Spec& spec) : out_(out), spec_(spec) {
    spec_.width = -1;
    out_ += '{';
  }
  template <class T>
  RecordPrinter& Field(std::string_view name, const T& value) {
    if (!first_) out_ += ' ';
    first_ = false;
    if (spec_.plus && spec_.verb == 'v') {
      out_ += name;
      out_ += ':';
    }
    AppendValue(out_, value, spec_);
    return *this;
  }
  ~RecordPrinter() { out_ += '}'; }

 private:
  std::string& out_;
  Spec spec_;
  bool first_ = true;
};

// ---- Sprintf ---------------------------------------------------------------------

namespace detail {
struct Arg {
  const void* value;
  void (*append)(std::string&, const void*, const Spec&);
};
template <class T>
Arg MakeArg(const T& value) {
  return Arg{&value, [](std::string& out, const void* p, const Spec& spec) {
               AppendValue(out, *static_cast<const T*>(p), spec);
             }};
}
std::string Format(std::string_view format, const Arg* args, size_t count);
}  // namespace detail

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return detail::Format(format, nullptr, 0);
  } else {
    const detail::Arg packed[] = {detail::MakeArg(args)...};
    return detail::Format(format, packed, sizeof...(A));
  }
}

// Values in their default form, a blank between each two, and a line end.
template <class... A>
std::string Sprintln(const A&... args) {
  std::string out;
  bool first = true;
  ((out += first ? "" : " ", first = false, AppendValue(out, args, Spec{})), ...);
  out += '\n';
  return out;
}

}  // namespace vorq::format
