#include "src/utils/print.h"

#include <unistd.h>

#include <cerrno>

namespace vorq::utils {

void Print(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to print: the message is dropped, as with a closed stdout
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace vorq::utils
