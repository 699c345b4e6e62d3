#include "lib/brec/encoder.h"

#include "lib/brec/wire.h"

namespace vorq::brec {
namespace {

bool IsZero(const Type& type, const void* value) {
  switch (type.kind) {
    case Kind::kBool: return !type.get_bool(value);
    case Kind::kInt: return type.get_int(value) == 0;
    case Kind::kUint: return type.get_uint(value) == 0;
    case Kind::kString: return type.get_string(value).empty();
    case Kind::kList: return type.size(value) == 0;
    case Kind::kRecord: return false;  // a nested record is always written
    case Kind::kSelfEncoded: return type.is_zero(value);
  }
  return false;
}

}  // namespace

int64_t Encoder::Number(const Type& type) {
  switch (type.kind) {
    case Kind::kBool: return kBoolType;
    case Kind::kInt: return kIntType;
    case Kind::kUint: return kUintType;
    case Kind::kString: return kStringType;
    default: break;
  }
  if (auto it = numbers_.find(&type); it != numbers_.end()) return it->second;
  if (type.kind == Kind::kList) {
    Number(*type.elem);
    return numbers_[&type] = next_++;
  }
  const int64_t number = numbers_[&type] = next_++;
  for (const Field& f : type.fields) Number(*f.type);
  return number;
}

void Encoder::Define(const Type& type, std::string& out) {
  if (type.kind != Kind::kList && type.kind != Kind::kRecord && type.kind != Kind::kSelfEncoded) return;
  if (!defined_.insert(&type).second) return;
  const int64_t number = Number(type);

  if (type.kind == Kind::kList) {
    PutMessage(out, ListDefinition(number, type.name, Number(*type.elem)));
  } else if (type.kind == Kind::kRecord) {
    std::vector<FieldDefinition> fields;
    for (const Field& f : type.fields) fields.push_back({f.name, Number(*f.type)});
    PutMessage(out, RecordDefinition(number, type.name, fields));
  } else {
    PutMessage(out, SelfEncodedDefinition(number, type.name));
  }

  if (type.kind == Kind::kList) {
    Define(*type.elem, out);
  } else {
    for (const Field& f : type.fields) Define(*f.type, out);
  }
}

Error Encoder::Encode(const Type& type, const void* value, std::string& out) {
  // Everything is collected here and appended at the end, so a failing marshal leaves out
  // unchanged.
  std::string stream;
  Number(type);
  Define(type, stream);

  std::string body;
  PutInt(body, Number(type));
  if (type.kind == Kind::kRecord) {
    if (Error err = PutRecord(type, value, body)) return err;
  } else {
    // A value that is not a record has no field steps around it: a lone step 0 marks it.
    PutUint(body, 0);
    if (Error err = PutValue(type, value, body)) return err;
  }
  PutMessage(stream, body);
  out += stream;
  return Error();
}

Error Encoder::PutValue(const Type& type, const void* value, std::string& out) {
  switch (type.kind) {
    case Kind::kBool: PutUint(out, type.get_bool(value) ? 1 : 0); break;
    case Kind::kInt: PutInt(out, type.get_int(value)); break;
    case Kind::kUint: PutUint(out, type.get_uint(value)); break;
    case Kind::kString: PutString(out, type.get_string(value)); break;
    case Kind::kList: {
      const size_t n = type.size(value);
      PutUint(out, n);
      for (size_t i = 0; i < n; ++i) {
        if (Error err = PutValue(*type.elem, type.at(value, i), out)) return err;
      }
      break;
    }
    case Kind::kRecord: return PutRecord(type, value, out);
    case Kind::kSelfEncoded: {
      std::string bytes;
      if (Error err = type.marshal(value, bytes)) return err;
      PutString(out, bytes);
      break;
    }
  }
  return Error();
}

Error Encoder::PutRecord(const Type& type, const void* value, std::string& out) {
  RecordWriter record(out);
  for (size_t i = 0; i < type.fields.size(); ++i) {
    const Field& f = type.fields[i];
    const void* member = f.const_member(value);
    if (IsZero(*f.type, member)) continue;
    // Left-out fields widen the next step: writing fields 0 and 2 gives steps 1 and 2, then the
    // closing 0.
    record.Field(i);
    if (Error err = PutValue(*f.type, member, out)) return err;
  }
  record.End();
  return Error();
}

}  // namespace vorq::brec
