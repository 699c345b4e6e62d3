#include "src/log/throw_stack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <typeinfo>

namespace vorq::log {
namespace {

constexpr int kFrames = 64;

struct Recorded {
  void* frames[kFrames];
  int count = 0;
};

thread_local Recorded g_last_throw;

// "program(_ZN4vorq3FooEv+0x1c) [0x...]" -> "program(vorq::Foo()+0x1c) [0x...]".
std::string Readable(std::string_view frame) {
  const size_t open = frame.find('(');
  const size_t plus = frame.find('+', open);
  if (open == std::string_view::npos || plus == std::string_view::npos || plus == open + 1) return std::string(frame);
  const std::string mangled(frame.substr(open + 1, plus - open - 1));
  int status = 0;
  char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !name) return std::string(frame);
  std::string out(frame.substr(0, open + 1));
  out += name;
  out += frame.substr(plus);
  std::free(name);
  return out;
}

}  // namespace

std::string ThrowStackText() {
  const Recorded& last = g_last_throw;
  char** names = backtrace_symbols(last.frames, last.count);
  std::string text;
  for (int i = 0; i < last.count; ++i) {
    text += names ? Readable(names[i]) : "?";
    text += '\n';
  }
  std::free(names);
  return text;
}

}  // namespace vorq::log

// Records the stack, then hands the throw to the runtime's own __cxa_throw (or to a
// sanitizer's, which passes it on). Only addresses are taken here; names are looked up
// when a handler asks for them.
extern "C" void __cxa_throw(void* object, std::type_info* type, void(_GLIBCXX_CDTOR_CALLABI* destroy)(void*)) {
  using Throw = void (*)(void*, std::type_info*, void(_GLIBCXX_CDTOR_CALLABI*)(void*));
  static const Throw next = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  if (!next) std::abort();
  auto& last = vorq::log::g_last_throw;
  constexpr int kSpare = 4;  // room for this function and a sanitizer's wrapper of backtrace
  void* frames[vorq::log::kFrames + kSpare];
  const int count = ::backtrace(frames, vorq::log::kFrames + kSpare);
  // The stack starts at the code that threw: drop the frames up to the call of this function.
  // Compared without the lowest bit: on 32-bit ARM the return address carries the Thumb
  // bit, which backtrace clears.
  const auto same = [](const void* a, const void* b) {
    return (reinterpret_cast<uintptr_t>(a) | 1) == (reinterpret_cast<uintptr_t>(b) | 1);
  };
  const void* thrower = __builtin_return_address(0);
  int first = 0;
  while (first < count && first < kSpare && !same(frames[first], thrower)) ++first;
  if (first == count || first == kSpare) first = 0;
  last.count = std::min(count - first, vorq::log::kFrames);
  for (int i = 0; i < last.count; ++i) last.frames[i] = frames[first + i];
  next(object, type, destroy);
  __builtin_unreachable();
}
