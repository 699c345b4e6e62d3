#include "src/oa/token.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "lib/base/time_value.h"
#include "src/config/config.h"

namespace vorq::oa {
namespace {

// 9999-12-31T23:59:59Z, the last second RFC 3339 can show.
constexpr double kLastShownSecond = 253402300799;

int Base64UrlValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Unpadded base64url; a "=" or any byte outside the alphabet fails, as does a length
// that no byte string encodes to.
std::optional<std::string> DecodeSegment(std::string_view text) {
  // Four characters carry three bytes. A remainder of 2 or 3 characters still gives one or two
  // bytes, but a single one holds just 6 bits.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int v = Base64UrlValue(c);
    if (v < 0) return std::nullopt;
    // Older bits may fall off the top of the unsigned word; they have already been written out.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    // For "ey" the values 30 and 50 make 1970 with 12 bits held. Shifting off the spare 4 gives
    // 123, the character "{".
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

std::optional<nlohmann::json> DecodeObject(std::string_view segment) {
  const std::optional<std::string> text = DecodeSegment(segment);
  if (!text) return std::nullopt;
  // Without exceptions, bad JSON yields a discarded value, which the is_object test below rejects
  // along with arrays and plain values.
  nlohmann::json value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

}  // namespace

std::string TokenUnusable(const std::string& token, int64_t now_unix) {
  const std::string not_a_token = "is not a JSON Web Token";
  const size_t first = token.find('.');
  if (first == std::string::npos) return not_a_token;
  const size_t second = token.find('.', first + 1);
  if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) return not_a_token;
  const std::string_view text(token);
  if (!DecodeObject(text.substr(0, first))) return not_a_token;
  const std::optional<nlohmann::json> claims = DecodeObject(text.substr(first + 1, second - first - 1));
  if (!claims) return not_a_token;

  const auto exp = claims->find("exp");
  if (exp == claims->end()) return "";
  if (!exp->is_number()) return "has an expiry that is not a number";
  // Whole seconds on both sides, so an expiry in the current second still counts.
  const double expiry = std::floor(exp->get<double>());
  if (expiry >= static_cast<double>(now_unix)) return "";
  // Before the year 1 or after 9999 a time cannot say when (nor be reckoned without
  // overflow near the end of the clock's range, for a caller asking that far ahead): the
  // number does.
  if (expiry < -static_cast<double>(TimeValue::kUnixToInternal) || expiry > kLastShownSecond) {
    return "expired at " + exp->dump();
  }
  return "expired at " + TimeValue::FromUnixLocal(static_cast<int64_t>(expiry)).RFC3339();
}

bool TokenValidAt(const std::string& token, int64_t now_unix) { return TokenUnusable(token, now_unix).empty(); }

bool TokenCheck() {
  const std::string token = config::Instance().Token.Load();
  if (token.empty()) return false;
  return TokenValidAt(token, static_cast<int64_t>(std::time(nullptr)));
}

std::string TokenTrouble() {
  const std::string token = config::Instance().Token.Load();
  if (!token.empty()) return TokenUnusable(token, static_cast<int64_t>(std::time(nullptr)));
  const int fd = ::open(config::Instance().TokenPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? "is missing" : std::string("cannot be read: ") + std::strerror(errno);
  ::close(fd);
  return "is empty";
}

}  // namespace vorq::oa
