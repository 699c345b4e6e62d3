// Builds streams message by message, the way another writer of the same byte form
// might: with its own type numbers and its own order of definitions. For tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lib/brec/definition.h"
#include "lib/brec/wire.h"

namespace vorq::brec {

class HandStream {
 public:
  using Fields = std::vector<std::pair<std::string, int64_t>>;

  HandStream& Record(int64_t number, const std::string& name, const Fields& fields) {
    std::vector<FieldDefinition> defs;
    for (const auto& [field, type] : fields) defs.push_back({field, type});
    return Message(RecordDefinition(number, name, defs));
  }
  HandStream& List(int64_t number, const std::string& name, int64_t elem) {
    return Message(ListDefinition(number, name, elem));
  }
  HandStream& SelfEncoded(int64_t number, const std::string& name) {
    return Message(SelfEncodedDefinition(number, name));
  }

  // The value message of type `number`; `value` is its body after the number.
  HandStream& Value(int64_t number, const std::string& value) {
    std::string b;
    PutInt(b, number);
    b += value;
    return Message(b);
  }

  HandStream& Message(const std::string& body) {
    PutMessage(out_, body);
    return *this;
  }

  const std::string& bytes() const { return out_; }

 private:
  std::string out_;
};

// Bytes from a hex text such as "27 7f 03"; blanks are ignored.
inline std::string FromHex(std::string_view hex) {
  std::string out;
  int high = -1;
  for (const char c : hex) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else {
      continue;
    }
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  return out;
}

// Lower-case hex with a blank between bytes, for readable failures.
inline std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[static_cast<uint8_t>(c) >> 4];
    out += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

}  // namespace vorq::brec
