// A decoded record as JSON, field by field from its codec description.
#pragma once

#include <nlohmann/json.hpp>

#include "lib/brec/type.h"

namespace vorq::store {

// Records become objects with their fields in declaration order, lists arrays, times
// RFC 3339 texts with their own offset (nanoseconds when present).
nlohmann::ordered_json RecordJSON(const brec::Type& type, const void* value);

}  // namespace vorq::store
