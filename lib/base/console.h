// The console logger: messages to standard error, each line starting with the local
// date and time as "2024/07/05 12:10:08 ". Used where the agent speaks to whoever
// started it (service control, background re-launch), not through the log file.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/format.h"

namespace vorq::console {

// Writes one line: the prefix, the text, and a line end unless the text has one.
void Output(std::string_view text);

// Values separated by blanks, then a line end.
template <class... A>
void Println(const A&... args) {
  Output(format::Sprintln(args...));
}
template <class... A>
void Printf(std::string_view fmt, const A&... args) {
  Output(format::Sprintf(fmt, args...));
}
// Prints like Println, then ends the process with status 1.
template <class... A>
[[noreturn]] void Fatal(const A&... args);
[[noreturn]] void FatalText(std::string_view text);
template <class... A>
void Fatal(const A&... args) {
  FatalText(format::Sprintln(args...));
}

// The "2024/07/05 12:10:08 " prefix for the current local time.
std::string Prefix();

}  // namespace vorq::console
