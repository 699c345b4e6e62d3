// Where the last fault of this thread was raised, for the fault handler's log line.
//
// A stack taken in a catch block shows only the catch site: the frames of the throw are
// gone by then. So every throw records the call stack of its thread before unwinding
// starts (the program's __cxa_throw stands in front of the C++ runtime's), and the
// handler prints the record of the fault it caught. Rethrowing keeps the record of the
// original throw. Linked into the program only, not into the libraries.
#pragma once

#include <string>

namespace vorq::log {

// The call stack of this thread's last throw, one frame per line, innermost first:
// "program(function+offset) [address]" with the function's readable name where the
// binary exports it. Empty when this thread has not thrown.
std::string ThrowStackText();

}  // namespace vorq::log
