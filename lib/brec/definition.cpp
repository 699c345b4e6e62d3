/*
 * Builds the definition messages that Decoder::ReadDefinition reads back. The three public
 * builders pass a lambda to Definition, which writes the negated number and the outer record
 * around it, and PutCommon adds the name and number they share. The results are bare bodies;
 * PutMessage must still put the length in front.
 */
#include "lib/brec/definition.h"

#include "lib/brec/wire.h"

namespace vorq::brec {
namespace {

// The common part {0: name, 1: number}; an empty name is a zero field, left out.
void PutCommon(std::string& out, std::string_view name, int64_t number) {
  RecordWriter common(out);
  if (!name.empty()) {
    common.Field(0);
    PutString(out, name);
  }
  common.Field(1);
  PutInt(out, number);
  common.End();
}

// i(-number), then the definition record's one field, whose own record `put_kind` writes.
template <class F>
std::string Definition(int64_t number, size_t kind, F put_kind) {
  std::string body;
  // The sign tells the two message sorts apart: type 65 is written as -65 here, while a value of
  // that type starts with 65.
  PutInt(body, -number);
  RecordWriter definition(body);
  definition.Field(kind);
  put_kind(body);
  definition.End();
  return body;
}

}  // namespace

std::string ListDefinition(int64_t number, std::string_view name, int64_t elem) {
  return Definition(number, kListDefinition, [&](std::string& b) {
    RecordWriter list(b);
    list.Field(0);
    PutCommon(b, name, number);
    list.Field(1);
    PutInt(b, elem);
    list.End();
  });
}

std::string RecordDefinition(int64_t number, std::string_view name, const std::vector<FieldDefinition>& fields) {
  return Definition(number, kRecordDefinition, [&](std::string& b) {
    RecordWriter record(b);
    record.Field(0);
    PutCommon(b, name, number);
    // An empty list is a zero field and is left out, so the reader ends up with no fields either
    // way.
    if (!fields.empty()) {
      record.Field(1);
      PutUint(b, fields.size());
      for (const FieldDefinition& f : fields) {
        RecordWriter field(b);
        field.Field(0);
        PutString(b, f.name);
        field.Field(1);
        PutInt(b, f.type);
        field.End();
      }
    }
    record.End();
  });
}

std::string SelfEncodedDefinition(int64_t number, std::string_view name) {
  return Definition(number, kSelfEncodedDefinition, [&](std::string& b) {
    RecordWriter self(b);
    self.Field(0);
    PutCommon(b, name, number);
    self.End();
  });
}

// The body must be complete, because its length goes out first.
void PutMessage(std::string& out, std::string_view body) {
  PutUint(out, body.size());
  out += body;
}

}  // namespace vorq::brec
