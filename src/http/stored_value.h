// Reading a scan record ("warning" or "error") back from the state store.
#pragma once

#include <string_view>

#include "lib/base/error.h"
#include "src/app/models.h"

namespace vorq::http {

// Decodes the record stored under `key` into `value`. A missing key or a failed read
// gives no bytes, which do not decode either; the decoder logs every failure, and
// `value` then holds what was decoded before it.
Error LoadValue(std::string_view key, app::Value& value);

}  // namespace vorq::http
