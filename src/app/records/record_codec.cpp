#include "src/app/records/record_codec.h"

#include "src/log/logger.h"

namespace vorq::app {
namespace {

template <class T>
std::optional<std::string> EncodeLogged(const T& value) {
  std::string out;
  if (Error err = brec::Encode(value, out)) {
    log::Errorf("brec encoding error:  %+v", err);
    return std::nullopt;
  }
  return out;
}

template <class T>
Error DecodeLogged(std::string_view bytes, T& dest) {
  Error err = brec::Decode(bytes, dest);
  if (err) log::Errorf("brec decoding error: %+v", err);
  return err;
}

}  // namespace

std::optional<std::string> Encode(const Value& v) { return EncodeLogged(v); }
std::optional<std::string> Encode(const config::BlackList& b) { return EncodeLogged(b); }
std::optional<std::string> Encode(const TimeValue& t) { return EncodeLogged(t); }

Error Decode(std::string_view bytes, Value& dest) { return DecodeLogged(bytes, dest); }
Error Decode(std::string_view bytes, config::BlackList& dest) { return DecodeLogged(bytes, dest); }
Error Decode(std::string_view bytes, TimeValue& dest) { return DecodeLogged(bytes, dest); }

}  // namespace vorq::app
