/*
 * Builds the text for a failed system call, taking the errno wording from the standard generic
 * category.
 */
#include "lib/base/sys_error.h"

#include <system_error>

namespace vorq {

std::string SysErrorText(std::string_view op, std::string_view path, int errnum) {
  std::string text;
  text.append(op).append(" ").append(path).append(": ");
  return text.append(std::generic_category().message(errnum));
}

}  // namespace vorq
