#include "src/oa/blacklist_query.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "src/config/blacklist_json.h"
#include "src/config/config.h"
#include "src/log/logger.h"
#include "src/oa/token.h"

namespace vorq::oa {
namespace {

constexpr std::string_view kQuery =
    R"({queryDiskIllegalSoftware(action:"findList"){rows{name,illegalSoftwareName,concurrence},results}})";

std::string LowerTrimmed(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return "";
  text = text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative char values.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

bool IsJsonContentType(std::string_view content_type) {
  // Without a ";" find gives npos and substr keeps the whole text. "Text/JSON ; q=1" becomes
  // "text/json".
  const std::string media = LowerTrimmed(content_type.substr(0, content_type.find(';')));
  const size_t slash = media.find('/');
  if (slash == std::string::npos) return false;
  const std::string_view type = std::string_view(media).substr(0, slash);
  const std::string_view subtype = std::string_view(media).substr(slash + 1);
  return (type == "application" || type == "text") && subtype.find("json") != std::string_view::npos;
}

config::BlackList GetBlackList(const Server& server, const Transport& transport) {
  // As an administrator would write it: the record's path doubles a "/".
  const std::string token_path = std::filesystem::path(config::Instance().TokenPath()).lexically_normal();
  if (!TokenCheck()) {
    log::Warnf("blacklist not asked for: the access token in %s %s", token_path, TokenTrouble());
    return {};
  }
  const std::string token = config::Instance().Token.Load();

  Reply reply;
  if (Error err = transport.post({.server = server, .token = token, .body = kQuery}, reply)) {
    log::Errorf("GetBlackList: %+v", err);
    return {};
  }
  config::BlackList decoded;
  if (reply.status >= 200 && reply.status < 300 && IsJsonContentType(reply.content_type)) {
    if (Error err = config::DecodeBlackList(reply.body, decoded)) {
      log::Errorf("GetBlackList: %+v", err);
      return {};
    }
  }
  if (reply.status == 401 || reply.status == 403) {
    log::Warnf("blacklist refused: the organisation server did not accept the access token in %s (HTTP %d)", token_path,
               reply.status);
  }
  if (reply.status != 200) return {};
  return decoded;
}

}  // namespace vorq::oa
