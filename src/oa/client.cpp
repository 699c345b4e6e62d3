#include "src/oa/client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "src/config/config.h"
#include "src/oa/endpoint.h"

namespace vorq::oa {
namespace {

constexpr long kTimeoutMs = 10'000;

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Headers = std::unique_ptr<curl_slist, SlistFree>;

// On failure curl returns null and leaves the old list as it was, still owned by headers. On
// success the result is the head of the same list, so release() must come before reset(), which
// would otherwise free the nodes just extended.
bool Append(Headers& headers, const std::string& line) {
  curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
  if (!grown) return false;
  headers.release();
  headers.reset(grown);
  return true;
}

struct Body {
  std::string text;
  size_t limit;
  bool too_long = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  Body& body = *static_cast<Body*>(user);
  const size_t n = size * count;
  // The text never exceeds the limit, so this subtraction cannot wrap, while adding n to the size
  // could. With a limit of 10 and 8 bytes held, a chunk of 2 fits and one of 3 stops the transfer.
  if (n > body.limit - body.text.size()) {
    body.too_long = true;
    return 0;  // anything but n makes curl stop the transfer
  }
  body.text.append(data, n);
  return n;
}

// curl's global set-up is not safe to race with the first handles; do it once.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Error Post(const PostRequest& request, Reply& reply) {
  std::string url;
  if (Error err = Endpoint(request.server.org_url, url)) return err;
  if (request.server.trusted_roots && request.server.trusted_roots->empty()) {
    return Error("POST " + url + ": no trusted roots: the org_ca file could not be read");
  }

  GlobalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return Error("POST " + url + ": cannot create a curl handle");
  CURL* h = handle.get();

  Headers headers;
  // "Name:" with nothing after it would make curl drop the header; "Name;" sends it empty.
  const std::string authorization =
      request.token.empty() ? "Authorization;" : "Authorization: " + std::string(request.token);
  const bool ok = Append(headers, authorization) && Append(headers, "Content-Type: text/plain; charset=utf-8") &&
                  // No "Expect: 100-continue" round trip for larger reports.
                  Append(headers, "Expect:") && (!request.close_connection || Append(headers, "Connection: close"));
  if (!ok) return Error("POST " + url + ": out of memory");

  char error_text[CURL_ERROR_SIZE] = {};
  Body body{{}, request.max_reply};
  const std::string user_agent = std::string("vorq/") + config::kVersion;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kTimeoutMs);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.server.trusted_roots) {
    // The roots as read when the settings were checked, not the file as it may be now;
    // they replace the system store rather than add to it.
    curl_blob roots{const_cast<char*>(request.server.trusted_roots->data()), request.server.trusted_roots->size(),
                    CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);

  if (const CURLcode rc = curl_easy_perform(h); rc != CURLE_OK) {
    if (body.too_long) {
      return Error("POST " + url + ": the reply is longer than " + std::to_string(request.max_reply) +
                   " bytes, the most that is read");
    }
    return Error("POST " + url + ": " + (error_text[0] ? error_text : curl_easy_strerror(rc)));
  }
  long status = 0;
  char* content_type = nullptr;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type);
  reply.status = status;
  reply.content_type = content_type ? content_type : "";
  reply.body = std::move(body.text);
  return Error();
}

}  // namespace vorq::oa
