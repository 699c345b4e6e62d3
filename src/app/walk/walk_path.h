// How the walk joins a directory's path and an entry's name. Subdirectories of the root
// "/" are "/etc", but every entry is matched as path + "/" + name, so entries directly
// under the root are matched as "//etc".
#pragma once

#include <string>
#include <string_view>

namespace vorq::app {

inline void AppendEntryPath(std::string& out, std::string_view path, std::string_view name) {
  out.append(path).append(1, '/').append(name);
}

inline std::string EntryPath(std::string_view path, std::string_view name) {
  std::string out;
  out.reserve(path.size() + 1 + name.size());
  AppendEntryPath(out, path, name);
  return out;
}

// Makes `path` its subdirectory `name`'s path.
inline void AppendSubdirPath(std::string& path, std::string_view name) {
  if (path != "/") path += '/';
  path.append(name);
}

inline std::string SubdirPath(std::string_view path, std::string_view name) {
  std::string out;
  out.reserve(path.size() + 1 + name.size());
  out.append(path);
  AppendSubdirPath(out, name);
  return out;
}

}  // namespace vorq::app
