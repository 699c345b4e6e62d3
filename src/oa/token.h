// Whether the access token is still worth sending.
//
// The token is a JSON Web Token read without verification: the agent holds no key, and
// the server judges the signature. Only its shape and its "exp" claim matter here.
#pragma once

#include <cstdint>
#include <string>

namespace vorq::oa {

// True when `token` has exactly three "."-separated segments, its first two decode as
// unpadded base64url into JSON objects, and the claims' "exp" (seconds since the Unix
// epoch, fractions allowed, compared by whole seconds) is not before `now_unix`. A token
// without "exp" never expires; an "exp" that is not a number makes the token unusable.
bool TokenValidAt(const std::string& token, int64_t now_unix);

// Why TokenValidAt says no, as the end of a sentence about the token: "is not a JSON Web
// Token", "expired at 2024-07-05T12:10:08+08:00", "has an expiry that is not a number";
// empty when it says yes.
std::string TokenUnusable(const std::string& token, int64_t now_unix);

// TokenValidAt for the state record's token and the current time; false for no token.
bool TokenCheck();

// Why the state record's token is not worth sending now, said as above, or for no token
// by what its file is: "is missing", "cannot be read: Permission denied", "is empty".
// Empty when it is worth sending.
std::string TokenTrouble();

}  // namespace vorq::oa
