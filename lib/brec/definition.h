// Definition messages: what a stream says about a record, list or self-encoded type
// before any value of it.
//
// The body of a definition of type T is i(-T) and one definition record with exactly one
// field: 1 list {0: common, 1: element type}, 2 record {0: common, 1: field list of
// {0: name, 1: type}}, 4 self-encoded {0: common}; common is {0: name, 1: T}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorq::brec {

// Fixed numbers of the built-in types.
inline constexpr int64_t kBoolType = 1;
inline constexpr int64_t kIntType = 2;
inline constexpr int64_t kUintType = 3;
inline constexpr int64_t kStringType = 6;
// The first number handed to a record, list or self-encoded type.
inline constexpr int64_t kFirstUserType = 64;

// Indexes of the kinds in a definition record.
inline constexpr size_t kListDefinition = 1;
inline constexpr size_t kRecordDefinition = 2;
inline constexpr size_t kSelfEncodedDefinition = 4;

struct FieldDefinition {
  std::string_view name;
  int64_t type;
};

// Message bodies of the three kinds of definition.
std::string ListDefinition(int64_t number, std::string_view name, int64_t elem);
std::string RecordDefinition(int64_t number, std::string_view name, const std::vector<FieldDefinition>& fields);
std::string SelfEncodedDefinition(int64_t number, std::string_view name);

// Appends a message: its byte count, then the body.
void PutMessage(std::string& out, std::string_view body);

}  // namespace vorq::brec
