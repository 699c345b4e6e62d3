#include "testkit/base/jwt.h"

namespace vorq::testkit {

std::string Base64Url(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const unsigned char c : bytes) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 0x3F];
    }
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3F];
  return out;
}

std::string Jwt(const std::string& header, const std::string& claims, const std::string& signature) {
  return Base64Url(header) + "." + Base64Url(claims) + "." + signature;
}

std::string TokenExpiringAt(int64_t exp) {
  return Jwt(R"({"alg":"HS256","typ":"JWT"})", R"({"sub":"device-7","exp":)" + std::to_string(exp) + "}");
}

}  // namespace vorq::testkit
