// Access tokens for tests: JSON Web Tokens built from given header and claims texts.
#pragma once

#include <cstdint>
#include <string>

namespace vorq::testkit {

// Unpadded base64url of `bytes`.
std::string Base64Url(const std::string& bytes);

// header.claims.signature, the first two base64url-encoded; the signature is used as given.
std::string Jwt(const std::string& header, const std::string& claims, const std::string& signature = "c2ln");

// A token that expires at `exp` (Unix seconds).
std::string TokenExpiringAt(int64_t exp);

}  // namespace vorq::testkit
