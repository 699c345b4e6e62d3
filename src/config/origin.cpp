/*
 * Judges the organisation server's base URL and hides user information in URLs meant for log
 * lines. CheckOrigin looks at the scheme, then at the characters after it, then asks curl's
 * parser; the first objection is returned, and an empty Error means the URL is accepted.
 */
#include "src/config/origin.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace vorq::config {
namespace {

constexpr std::string_view kScheme = "https://";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

Error CheckOrigin(const std::string& base) {
  if (!StartsWithNoCase(base, kScheme)) return Error("the scheme is not https://");
  const std::string_view authority = std::string_view(base).substr(kScheme.size());
  if (authority.empty()) return Error("no host");
  for (const char c : authority) {
    // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '?' || c == '#') return Error("a path, query or fragment follows the host");
    if (c == '@') return Error("user information before the host");
    if (byte <= 0x20 || byte == 0x7f || c == '\\') return Error("a blank, control or backslash character");
  }
  // The host and port syntax is curl's to judge: it is curl that will connect.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return Error("out of memory");
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0); rc != CURLUE_OK) {
    return Error(curl_url_strerror(rc));
  }
  return Error();
}

std::string WithoutPassword(const std::string& url) {
  const size_t scheme_end = url.find("://");
  const size_t at = url.rfind('@');
  if (scheme_end == std::string::npos || at == std::string::npos || at < scheme_end) return url;
  return url.substr(0, scheme_end + 3) + "***" + url.substr(at);
}

}  // namespace vorq::config
