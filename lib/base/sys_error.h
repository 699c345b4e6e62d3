// Errors of system calls on a path, in one wording everywhere:
// "open /run/vorq.pid: No such file or directory".
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace vorq {

std::string SysErrorText(std::string_view op, std::string_view path, int errnum);

inline Error SysError(std::string_view op, std::string_view path, int errnum) {
  return Error(SysErrorText(op, path, errnum));
}

}  // namespace vorq
