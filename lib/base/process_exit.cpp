/*
 * Keeps up to eight flush functions and has Exit call them in slot order before the process ends.
 */
#include "lib/base/process_exit.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace vorq {
namespace {
std::array<std::atomic<void (*)()>, 8> g_flushers{};
std::atomic<int> g_count{0};
}  // namespace

void AtProcessExit(void (*flush)()) {
  // fetch_add gives concurrent callers different slots; functions past the eighth are not stored.
  int slot = g_count.fetch_add(1);
  if (slot < static_cast<int>(g_flushers.size())) g_flushers[static_cast<size_t>(slot)].store(flush);
}

void Exit(int status) {
  for (auto& f : g_flushers) {
    // Slots without a stored function read as null.
    if (auto fn = f.load()) fn();
  }
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace vorq
