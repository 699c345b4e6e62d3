// The stored byte form of the records and times kept in the state store.
//
// Each value is one self-describing stream written by a fresh encoder (lib/brec). The
// descriptions below fix the type and field names that other readers see.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/base/time_value.h"
#include "lib/brec/brec.h"
#include "src/app/records/models.h"
#include "src/config/blacklist.h"

namespace vorq::brec {

template <>
struct Describe<app::Value> {
  static constexpr std::string_view kName = "Value";
  static constexpr std::string_view kPackage = "app";
  static std::vector<Field> Fields() {
    return {Member<&app::Value::Son>("Son"), Member<&app::Value::DirTime>("DirTime")};
  }
};

template <>
struct Describe<config::QdistRow> {
  static constexpr std::string_view kName = "QdistRow";
  static constexpr std::string_view kPackage = "config";
  static std::vector<Field> Fields() {
    return {Member<&config::QdistRow::Name>("Name"),
            Member<&config::QdistRow::IllegalSoftwareName>("IllegalSoftwareName"),
            Member<&config::QdistRow::Concurrence>("Concurrence")};
  }
};

template <>
struct Describe<config::Qdist> {
  static constexpr std::string_view kName = "Qdist";
  static constexpr std::string_view kPackage = "config";
  static std::vector<Field> Fields() {
    return {Member<&config::Qdist::Rows>("Rows"), Member<&config::Qdist::Results>("Results")};
  }
};

template <>
struct Describe<config::BlackList> {
  static constexpr std::string_view kName = "BlackList";
  static constexpr std::string_view kPackage = "config";
  static std::vector<Field> Fields() {
    return {Member<&config::BlackList::QueryDiskIllegalSoftware>("QueryDiskIllegalSoftware"),
            Member<&config::BlackList::Success>("Success")};
  }
};

}  // namespace vorq::brec

namespace vorq::app {

// The byte form of a record or time, or nothing when it cannot be encoded; the error is
// logged as "brec encoding error:  <error>".
std::optional<std::string> Encode(const Value& v);
std::optional<std::string> Encode(const config::BlackList& b);
std::optional<std::string> Encode(const TimeValue& t);

// Fills `dest` from a byte form: fields the bytes do not carry keep their values, lists
// in the bytes replace the destination's. An error is logged as "brec decoding error:
// <error>" and returned; `dest` may then be partly filled.
Error Decode(std::string_view bytes, Value& dest);
Error Decode(std::string_view bytes, config::BlackList& dest);
Error Decode(std::string_view bytes, TimeValue& dest);

}  // namespace vorq::app
