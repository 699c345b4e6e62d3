// Writing a value as one self-describing stream.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "lib/base/error.h"
#include "lib/brec/definition.h"
#include "lib/brec/type.h"

namespace vorq::brec {

// One encoder writes one stream: a definition message for each record, list and
// self-encoded type the value needs, then the value message. Types are numbered from
// 64 in the order they are first met, a record before its fields' types and a list's
// element type before the list. Definitions go out depth-first, a type before the types
// it refers to. Fields holding zero values are left out; nested records always written.
class Encoder {
 public:
  // Appends the stream for `value`, a record or a self-encoded type, to `out`. On an
  // error `out` is left as it was.
  Error Encode(const Type& type, const void* value, std::string& out);

 private:
  int64_t Number(const Type& type);
  void Define(const Type& type, std::string& out);
  Error PutValue(const Type& type, const void* value, std::string& out);
  Error PutRecord(const Type& type, const void* value, std::string& out);

  std::unordered_map<const Type*, int64_t> numbers_;
  std::unordered_set<const Type*> defined_;
  int64_t next_ = kFirstUserType;
};

}  // namespace vorq::brec
