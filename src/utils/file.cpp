#include "src/utils/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/base/format.h"

namespace vorq::utils {

std::string PathErrorText(const char* op, const std::string& path, int err) {
  return format::Sprintf("%s %s: %s", op, path, std::strerror(err));
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void CreateDir(const std::string& path) {
  if (PathExists(path)) {
    std::fputs("文件夹已存在！\n", stdout);
    return;
  }
  if (::mkdir(path.c_str(), 0777) != 0) {
    std::fputs(format::Sprintf("创建目录异常 -> %v\n", PathErrorText("mkdir", path, errno)).c_str(), stdout);
    return;
  }
  std::fputs("创建成功!\n", stdout);
}

Error RemoveFile(const std::string& path) {
  if (!PathExists(path)) return {};
  if (std::remove(path.c_str()) != 0) return Error(PathErrorText("remove", path, errno));
  return {};
}

}  // namespace vorq::utils
