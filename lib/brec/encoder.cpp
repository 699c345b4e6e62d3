#include "lib/brec/encoder.h"

#include "lib/brec/wire.h"

namespace vorq::brec {
namespace {

// A message is its byte count followed by its body.
void PutMessage(std::string& out, const std::string& body) {
  PutUint(out, body.size());
  out += body;
}

bool IsZero(const Type& type, const void* value) {
  switch (type.kind) {
    case Kind::kBool:
      return !type.get_bool(value);
    case Kind::kInt:
      return type.get_int(value) == 0;
    case Kind::kUint:
      return type.get_uint(value) == 0;
    case Kind::kString:
      return type.get_string(value).empty();
    case Kind::kList:
      return type.size(value) == 0;
    case Kind::kRecord:
      return false;  // a nested record is always written
    case Kind::kSelfEncoded:
      return type.is_zero(value);
  }
  return false;
}

// The common part of every definition: {0: name, 1: number}.
void PutCommon(std::string& out, const std::string& name, int64_t number) {
  RecordWriter common(out);
  if (!name.empty()) {
    common.Field(0);
    PutString(out, name);
  }
  common.Field(1);
  PutInt(out, number);
  common.End();
}

}  // namespace

int64_t Encoder::Number(const Type& type) {
  switch (type.kind) {
    case Kind::kBool:
      return kBoolType;
    case Kind::kInt:
      return kIntType;
    case Kind::kUint:
      return kUintType;
    case Kind::kString:
      return kStringType;
    default:
      break;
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

  std::string body;
  PutInt(body, -number);
  RecordWriter definition(body);
  if (type.kind == Kind::kList) {
    definition.Field(kListDefinition);
    RecordWriter list(body);
    list.Field(0);
    PutCommon(body, type.name, number);
    list.Field(1);
    PutInt(body, Number(*type.elem));
    list.End();
  } else if (type.kind == Kind::kRecord) {
    definition.Field(kRecordDefinition);
    RecordWriter record(body);
    record.Field(0);
    PutCommon(body, type.name, number);
    if (!type.fields.empty()) {
      record.Field(1);
      PutUint(body, type.fields.size());
      for (const Field& f : type.fields) {
        RecordWriter field(body);
        field.Field(0);
        PutString(body, f.name);
        field.Field(1);
        PutInt(body, Number(*f.type));
        field.End();
      }
    }
    record.End();
  } else {
    definition.Field(kSelfEncodedDefinition);
    RecordWriter self(body);
    self.Field(0);
    PutCommon(body, type.name, number);
    self.End();
  }
  definition.End();
  PutMessage(out, body);

  if (type.kind == Kind::kList) {
    Define(*type.elem, out);
  } else {
    for (const Field& f : type.fields) Define(*f.type, out);
  }
}

Error Encoder::Encode(const Type& type, const void* value, std::string& out) {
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
    case Kind::kBool:
      PutUint(out, type.get_bool(value) ? 1 : 0);
      break;
    case Kind::kInt:
      PutInt(out, type.get_int(value));
      break;
    case Kind::kUint:
      PutUint(out, type.get_uint(value));
      break;
    case Kind::kString:
      PutString(out, type.get_string(value));
      break;
    case Kind::kList: {
      const size_t n = type.size(value);
      PutUint(out, n);
      for (size_t i = 0; i < n; ++i) {
        if (Error err = PutValue(*type.elem, type.at(value, i), out)) return err;
      }
      break;
    }
    case Kind::kRecord:
      return PutRecord(type, value, out);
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
    record.Field(i);
    if (Error err = PutValue(*f.type, member, out)) return err;
  }
  record.End();
  return Error();
}

}  // namespace vorq::brec
