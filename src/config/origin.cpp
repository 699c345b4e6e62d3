#include "src/config/origin.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <string>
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

// curl's URL parser, loaded when an address is first checked rather than at start: a
// program that reads the settings but never connects (vorq-scan) then starts without
// libcurl and the thirty libraries it brings. Where curl is linked already, loading it
// finds the same library.
struct UrlParser {
  decltype(&curl_url) make = nullptr;
  decltype(&curl_url_cleanup) cleanup = nullptr;
  decltype(&curl_url_set) set = nullptr;
  decltype(&curl_url_strerror) error_text = nullptr;
  std::string load_error;  // empty when loaded
};

template <class Function>
void Resolve(void* library, const char* name, Function& function, std::string& load_error) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (!function && load_error.empty()) load_error = std::string("libcurl lacks ") + name;
}

const UrlParser& Curl() {
  static const UrlParser parser = [] {
    UrlParser loaded;
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = ::dlerror();
      loaded.load_error = std::string("cannot load libcurl: ") + (why ? why : "unknown error");
      return loaded;
    }
    Resolve(library, "curl_url", loaded.make, loaded.load_error);
    Resolve(library, "curl_url_cleanup", loaded.cleanup, loaded.load_error);
    Resolve(library, "curl_url_set", loaded.set, loaded.load_error);
    Resolve(library, "curl_url_strerror", loaded.error_text, loaded.load_error);
    return loaded;
  }();
  return parser;
}

}  // namespace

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
  const UrlParser& curl = Curl();
  if (!curl.load_error.empty()) return Error(curl.load_error);
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl.make(), curl.cleanup);
  if (!url) return Error("out of memory");
  if (const CURLUcode rc = curl.set(url.get(), CURLUPART_URL, base.c_str(), 0); rc != CURLUE_OK) {
    return Error(curl.error_text(rc));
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
