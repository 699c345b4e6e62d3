#include "lib/base/console.h"

#include <unistd.h>

#include <ctime>
#include <mutex>

#include "lib/base/process_exit.h"

namespace vorq::console {

std::string Prefix() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return buf;
}

void Output(std::string_view text) {
  static std::mutex mu;
  std::string line = Prefix();
  line += text;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard lock(mu);
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void FatalText(std::string_view text) {
  Output(text);
  Exit(1);
}

}  // namespace vorq::console
