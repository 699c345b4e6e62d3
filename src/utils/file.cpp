/*
 * Tests whether a path exists and creates a single directory, telling the outcome on standard
 * output and returning nothing to the caller.
 */
#include "src/utils/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"
#include "src/utils/print.h"

namespace vorq::utils {

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void CreateDir(const std::string& path) {
  if (PathExists(path)) {
    Print("文件夹已存在！\n");
    return;
  }
  // A missing parent ends in this branch, since mkdir creates only the last component.
  if (::mkdir(path.c_str(), 0777) != 0) {
    Print(format::Sprintf("创建目录异常 -> %v\n", SysErrorText("mkdir", path, errno)));
    return;
  }
  Print("创建成功!\n");
}

}  // namespace vorq::utils
