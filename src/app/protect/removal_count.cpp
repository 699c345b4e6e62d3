#include "src/app/protect/removal_count.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <vector>

#include "lib/base/format.h"
#include "lib/base/sys_error.h"
#include "lib/base/unique_fd.h"
#include "src/utils/replace_file.h"

namespace vorq::app {
namespace {

void AppendField(std::string& out, const std::string& text) {
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

constexpr size_t kMaxFile = 4096;

}  // namespace

std::string BlacklistIdentity(const config::BlackList& list) {
  std::vector<std::string> rows;
  for (const config::QdistRow& row : list.QueryDiskIllegalSoftware.Rows) {
    std::string& text = rows.emplace_back();
    AppendField(text, row.IllegalSoftwareName);
    AppendField(text, row.Concurrence);
  }
  std::sort(rows.begin(), rows.end());
  std::string all;
  for (const std::string& row : rows) AppendField(all, row);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(all.data(), all.size(), digest, &length, EVP_sha256(), nullptr);
  return format::Hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

Error ReadRemovalCount(const std::string& path, const std::string& list, uint64_t& removed) {
  removed = 0;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? Error() : SysError("open", path, errno);
  char text[kMaxFile];
  const ssize_t n = ::read(fd.get(), text, sizeof text);
  if (n < 0) return SysError("read", path, errno);
  const std::string_view content(text, static_cast<size_t>(n));
  // "list HEX\nremoved N\n"
  const std::string_view list_tag = "list ", removed_tag = "\nremoved ";
  const size_t removed_at = content.find(removed_tag);
  if (!content.starts_with(list_tag) || removed_at == content.npos || !content.ends_with('\n')) {
    return Error(path + ": not a removal count");
  }
  const std::string_view number = content.substr(removed_at + removed_tag.size());
  uint64_t value = 0;
  const auto [end, err] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (err != std::errc() || end != number.data() + number.size() - 1) return Error(path + ": not a removal count");
  if (content.substr(list_tag.size(), removed_at - list_tag.size()) == list) removed = value;
  return Error();
}

Error WriteRemovalCount(const std::string& path, const std::string& list, uint64_t removed) {
  return utils::ReplaceFile(path, "list " + list + "\nremoved " + std::to_string(removed) + "\n", 0600);
}

}  // namespace vorq::app
