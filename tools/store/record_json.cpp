#include "tools/store/record_json.h"

#include <string>

#include "lib/base/time_value.h"
#include "lib/brec/time_form.h"

namespace vorq::store {

nlohmann::ordered_json RecordJSON(const brec::Type& type, const void* value) {
  switch (type.kind) {
    case brec::Kind::kBool: return type.get_bool(value);
    case brec::Kind::kInt: return type.get_int(value);
    case brec::Kind::kUint: return type.get_uint(value);
    case brec::Kind::kString: return std::string(type.get_string(value));
    case brec::Kind::kList: {
      auto list = nlohmann::ordered_json::array();
      for (size_t i = 0; i < type.size(value); ++i) list.push_back(RecordJSON(*type.elem, type.at(value, i)));
      return list;
    }
    case brec::Kind::kRecord: {
      auto record = nlohmann::ordered_json::object();
      for (const brec::Field& f : type.fields) record[std::string(f.name)] = RecordJSON(*f.type, f.const_member(value));
      return record;
    }
    case brec::Kind::kSelfEncoded: break;
  }
  // Times are the only self-encoded values the store holds.
  if (&type != &brec::TypeOf<TimeValue>()) return nullptr;
  return static_cast<const TimeValue*>(value)->RFC3339Nano();
}

}  // namespace vorq::store
