#include "testkit/agent/org_stand_in.h"

#include "src/config/config.h"
#include "testkit/agent/org/answer.h"
#include "testkit/agent/org/mode.h"
#include "testkit/base/jwt.h"

namespace vorq::testkit {
namespace {

// The most a call waits for its answer, as the agent's client does.
constexpr int kClientLimitSeconds = 10;

// The headers the agent's client sends along with `request`; an empty token shows as
// absent, as the server's HTTP parser makes it.
nlohmann::json SentHeaders(const oa::PostRequest& request) {
  nlohmann::json headers = {{"content-type", "text/plain; charset=utf-8"}};
  if (!request.token.empty()) headers["authorization"] = request.token;
  if (request.close_connection) headers["connection"] = "close";
  return headers;
}

}  // namespace

void OrgStandIn::SetRows(const nlohmann::json& rows) {
  std::lock_guard lock(mu_);
  rows_ = rows;
}

void OrgStandIn::SetMode(const std::string& mode) {
  std::lock_guard lock(mu_);
  mode_ = mode;
}

std::vector<nlohmann::json> OrgStandIn::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

oa::Transport OrgStandIn::transport() {
  return {[this](const oa::PostRequest& request, oa::Reply& reply) { return Post(request, reply); }};
}

Error OrgStandIn::Post(const oa::PostRequest& request, oa::Reply& reply) {
  std::lock_guard lock(mu_);
  const org::Mode mode = org::ParseMode(mode_);
  const std::string body(request.body);
  nlohmann::json record;
  const org::Answer answer = org::Respond(
      {"POST", "/graphql.json", SentHeaders(request), body, !request.token.empty() && request.token == token_}, rows_,
      mode, record);
  record["seq"] = requests_.size() + 1;
  // Stored as the server's record file would give it back.
  requests_.push_back(nlohmann::json::parse(record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));

  if (mode.kind == org::Mode::kClose) return Error("Empty reply from server");
  if (mode.kind == org::Mode::kSlow && mode.seconds >= kClientLimitSeconds) return Error("Operation timed out");
  if (answer.body.size() > request.max_reply) {
    return Error("the reply is longer than " + std::to_string(request.max_reply) + " bytes, the most that is read");
  }
  reply = {answer.status, answer.content_type, answer.body};
  return Error();
}

const std::string OrgStandInFixture::kToken = TokenExpiringAt(4102444800);

OrgStandInFixture::OrgStandInFixture() { config::Instance().Token.Store(kToken); }

OrgStandInFixture::~OrgStandInFixture() { config::Instance().Token.Store(""); }

}  // namespace vorq::testkit
