/*
 * Looks a record up in the store and decodes it, keeping the bytes alive until decoding ends.
 */
#include "src/http/stored_value.h"

#include "src/app/record_codec.h"
#include "src/db/db.h"

namespace vorq::http {

Error LoadValue(std::string_view key, app::Value& value) {
  const auto bytes = db::Select(key);
  return app::Decode(bytes ? std::string_view(*bytes) : std::string_view(), value);
}

}  // namespace vorq::http
