#include "src/app/quarantine/quarantine_manifest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"

namespace vorq::app::quarantine {
namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// The decoder takes no padding into account and passes over blanks around the text, so
// the length and the padding are checked here.
std::optional<std::string> FromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.find_first_of(" \t\r\n") != text.npos) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t padding = 0;
  while (padding < 2 && text.size() > padding && text[text.size() - 1 - padding] == '=') ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

Error WriteAll(int fd, std::string_view text, const std::string& what) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", what, errno);
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Error SyncDir(int dir, const std::string& what) {
  if (::fsync(dir) != 0 && errno != EINVAL) return SysError("fsync", what, errno);
  return {};
}

template <class T>
bool Take(const nlohmann::json& object, const char* key, T& out, std::string& error) {
  const auto it = object.find(key);
  bool ok = it != object.end();
  if (ok) {
    if constexpr (std::is_same_v<T, std::string>) {
      ok = it->is_string();
      if (ok) out = it->template get<std::string>();
    } else if constexpr (std::is_signed_v<T>) {
      ok = it->is_number_integer();
      if (ok) out = it->template get<T>();
    } else {
      ok = it->is_number_unsigned() && it->template get<uint64_t>() <= std::numeric_limits<T>::max();
      if (ok) out = it->template get<T>();
    }
  }
  if (!ok && error.empty()) error = std::string("key \"") + key + "\" missing or of the wrong type";
  return ok;
}

Entry ParseLine(size_t number, std::string_view text) {
  Entry entry;
  entry.line = number;
  entry.text = std::string(text);
  const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (!object.is_object()) {
    entry.error = "not a JSON object";
    return entry;
  }
  Item item;
  std::string path_b64;
  std::string& error = entry.error;
  Take(object, "id", item.id, error);
  Take(object, "row", item.row, error);
  Take(object, "path_b64", path_b64, error);
  Take(object, "size", item.size, error);
  Take(object, "mode", item.mode, error);
  Take(object, "uid", item.uid, error);
  Take(object, "gid", item.gid, error);
  Take(object, "atime_ns", item.atime_ns, error);
  Take(object, "mtime_ns", item.mtime_ns, error);
  Take(object, "sha256", item.sha256, error);
  Take(object, "time", item.time, error);
  if (object.contains("dir_dev") || object.contains("dir_ino") || object.contains("dir_uid")) {
    FoundIn& dir = item.dir.emplace();
    Take(object, "dir_dev", dir.dev, error);
    Take(object, "dir_ino", dir.ino, error);
    Take(object, "dir_uid", dir.uid, error);
  }
  if (!error.empty()) return entry;
  if (!IsId(item.id)) {
    error = "the id is not 32 lowercase hexadecimal digits";
    return entry;
  }
  std::optional<std::string> path = FromBase64(path_b64);
  if (!path || path->empty()) {
    error = "path_b64 is not a base64 path";
    return entry;
  }
  item.path = std::move(*path);
  entry.item = std::move(item);
  return entry;
}

}  // namespace

std::string NewId() {
  uuid_t bytes;
  ::uuid_generate_random(bytes);
  return format::Hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

bool IsId(std::string_view text) { return text.size() == 32 && text.find_first_not_of(kHex) == text.npos; }

std::string DisplayText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(raw.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(raw.size());
  while (left > 0) {
    utf8proc_int32_t c = -1;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    if (n <= 0 || c < 0) {
      out += "\xEF\xBF\xBD";
      ++p;
      --left;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    p += n;
    left -= n;
  }
  return out;
}

std::string TimeText(std::chrono::system_clock::time_point when) {
  const time_t seconds = std::chrono::system_clock::to_time_t(when);
  struct tm parts;
  ::gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::optional<std::chrono::sys_seconds> ParseTime(std::string_view text) {
  struct tm parts = {};
  const std::string copy(text);
  const char* rest = ::strptime(copy.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
  if (rest == nullptr) return std::nullopt;
  if (*rest == '.') {
    ++rest;
    if (*rest < '0' || *rest > '9') return std::nullopt;
    while (*rest >= '0' && *rest <= '9') ++rest;
  }
  if (std::string_view(rest) != "Z") return std::nullopt;
  return std::chrono::sys_seconds(std::chrono::seconds(::timegm(&parts)));
}

std::string EncodeLine(const Item& item) {
  nlohmann::ordered_json object;
  object["id"] = item.id;
  object["row"] = item.row;
  object["path_b64"] = Base64(item.path);
  object["path"] = DisplayText(item.path);
  object["size"] = item.size;
  object["mode"] = item.mode;
  object["uid"] = item.uid;
  object["gid"] = item.gid;
  object["atime_ns"] = item.atime_ns;
  object["mtime_ns"] = item.mtime_ns;
  object["sha256"] = item.sha256;
  object["time"] = item.time;
  if (item.dir) {
    object["dir_dev"] = item.dir->dev;
    object["dir_ino"] = item.dir->ino;
    object["dir_uid"] = item.dir->uid;
  }
  // A row name comes from the organisation server and need not be UTF-8.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::vector<Entry> ParseManifest(std::string_view text) {
  std::vector<Entry> entries;
  size_t number = 0;
  for (;;) {
    const size_t end = text.find('\n');
    if (end == text.npos) break;  // the rest, if any, was cut short
    ++number;
    if (end > 0) entries.push_back(ParseLine(number, text.substr(0, end)));
    text.remove_prefix(end + 1);
  }
  return entries;
}

Error ReadManifest(int dir, std::vector<Entry>& entries) {
  entries.clear();
  const UniqueFd fd(::openat(dir, kManifestName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? Error() : SysError("open", kManifestName, errno);
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("read", kManifestName, errno);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  entries = ParseManifest(text);
  return {};
}

Error AppendToManifest(int dir, const Item& item) {
  const UniqueFd fd(::openat(dir, kManifestName, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return SysError("open", kManifestName, errno);
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return SysError("fstat", kManifestName, errno);
  std::string line = EncodeLine(item);
  if (status.st_size > 0) {
    char last = '\n';
    if (::pread(fd.get(), &last, 1, status.st_size - 1) != 1) return SysError("read", kManifestName, errno);
    if (last != '\n') line.insert(0, "\n");
  }
  if (Error err = WriteAll(fd.get(), line, kManifestName)) return err;
  if (::fsync(fd.get()) != 0) return SysError("fsync", kManifestName, errno);
  // A manifest made just now exists only once its directory entry is on disk too.
  return status.st_size == 0 ? SyncDir(dir, ".") : Error();
}

Error RewriteManifest(int dir, std::span<const std::string> lines) {
  const std::string temp = std::string(kManifestName) + ".new-" + NewId();
  UniqueFd fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return SysError("open", temp, errno);
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\n");
  Error err = WriteAll(fd.get(), text, temp);
  if (!err && ::fsync(fd.get()) != 0) err = SysError("fsync", temp, errno);
  if (!err && ::renameat(dir, temp.c_str(), dir, kManifestName) != 0) err = SysError("rename", temp, errno);
  if (err) {
    ::unlinkat(dir, temp.c_str(), 0);
    return err;
  }
  return SyncDir(dir, ".");
}

Error ManifestLock::Take(int dir, ManifestLock& lock) {
  lock.fd_ = UniqueFd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!lock.fd_) return SysError("open", ".", errno);
  while (::flock(lock.fd_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return SysError("flock", ".", errno);
  }
  return {};
}

}  // namespace vorq::app::quarantine
