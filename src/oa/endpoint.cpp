#include "src/oa/endpoint.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "src/log/logger.h"

namespace vorq::oa {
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

// A refused URL may carry a password before an "@"; the log shows the rest only.
std::string Printable(const std::string& base) {
  const size_t scheme_end = base.find("://");
  const size_t at = base.rfind('@');
  if (scheme_end == std::string::npos || at == std::string::npos || at < scheme_end) return base;
  return base.substr(0, scheme_end + 3) + "***" + base.substr(at);
}

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string BaseURL() {
  std::string base = Getenv("VORQ_ORG_URL");
  return base.empty() ? VORQ_ORG_URL_DEFAULT : base;
}

Error CheckOrigin(const std::string& base) {
  if (!StartsWithNoCase(base, kScheme)) return Error("the scheme is not https://");
  const std::string_view authority = std::string_view(base).substr(kScheme.size());
  if (authority.empty()) return Error("no host");
  for (const char c : authority) {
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

Error Endpoint(std::string& url) {
  const std::string base = BaseURL();
  if (const Error err = CheckOrigin(base)) {
    log::Errorf("organisation server URL %q refused (%s): set VORQ_ORG_URL to an https origin "
                "such as https://org.example:8443",
                Printable(base), err.message());
    return Error("organisation server URL is not an https origin: " + err.message());
  }
  url = base + "/graphql.json";
  return Error();
}

std::string TrustedRootsFile() { return Getenv("VORQ_ORG_CA"); }

}  // namespace vorq::oa
