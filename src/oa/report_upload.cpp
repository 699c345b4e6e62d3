#include "src/oa/report_upload.h"

#include <string_view>

#include "src/config/config.h"
#include "src/log/logger.h"
#include "src/utils/time_text.h"

namespace vorq::oa {
namespace {

// A finding's JSON inside the GraphQL string literal.
void AppendEscaped(std::string& out, std::string_view finding) {
  for (const char c : finding) {
    // The backslash goes in ahead of the character it protects, so {"a"} becomes {\"a\"}. A quote
    // the finding had already escaped, \", becomes \\\" and survives both readings.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
}

std::string_view TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t begin = text.find_first_not_of(kSpace);
  // For empty or all-space text begin is npos, and substr would throw.
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

}  // namespace

std::string ReportBody(const std::vector<std::string>& warn_lists, int64_t warn_time) {
  std::string body = R"(mutation{mutationDiskIllegalSoftwareInfo(action:"addDisk",msg:"{\"warnLists\":[)";
  for (size_t i = 0; i < warn_lists.size(); ++i) {
    if (i) body += ',';
    AppendEscaped(body, warn_lists[i]);
  }
  body += R"(], \"warnTime\":\")";
  body += utils::UnixToStr(warn_time);
  body += R"(\"}") {update}})";
  return body;
}

Error UpdateWarnLists(const std::vector<std::string>& warn_lists, int64_t warn_time, const Server& server,
                      const Transport& transport) {
  const std::string body = ReportBody(warn_lists, warn_time);
  const std::string token = config::Instance().Token.Load();
  log::Info("body: ", body);

  Reply reply;
  if (Error err = transport.post({.server = server, .token = token, .body = body, .close_connection = true}, reply)) {
    log::Errorf("UpdateBlackList: %+v", err);
    return err;
  }
  const std::string text(TrimSpace(reply.body));
  log::Infof("UpdateInfo: %+v", text);
  if (text.find(kReportAccepted) != std::string::npos) return Error();
  log::Errorf("UpdateList  上传失败: %+v", text);
  return Error(text);
}

}  // namespace vorq::oa
