#include "src/http/companion.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "lib/base/format.h"

namespace vorq::http {
namespace {

size_t dropBody(char*, size_t size, size_t count, void*) { return size * count; }

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Error NotifyCompanion(const std::string& url, uint32_t status, std::chrono::milliseconds timeout) {
  // curl's global set-up must not race with the first handles.
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  std::unique_ptr<curl_slist, SlistFree> headers(
      curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"));
  if (!handle || !headers) return Error("PUT " + url + ": out of memory");
  CURL* h = handle.get();

  const std::string body = format::Sprintf("status=%d", status);
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  // The companion is on this machine: never through a proxy from the environment.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, dropBody);

  const CURLcode code = curl_easy_perform(h);
  if (code == CURLE_OK) return {};
  return Error("PUT " + url + ": " + (error_text[0] ? error_text : curl_easy_strerror(code)));
}

}  // namespace vorq::http
