// Reading one self-describing stream into a destination value.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/base/error.h"
#include "lib/brec/type.h"
#include "lib/brec/wire.h"

namespace vorq::brec {

// Deepest nesting of records and lists the decoder follows.
inline constexpr int kMaxDepth = 64;

// A decoder reads one stream: definition messages, then one value message. It assumes
// no fixed numbers: every record, list and self-encoded type number is looked up in the
// definitions of the same stream. Record fields are matched to the destination by name:
// fields the stream does not carry keep the destination's values, a list in the stream
// replaces the destination's list, and fields the destination lacks are skipped. The
// input is untrusted: every count is checked against the bytes that remain and nesting
// is bounded, so bad bytes give an error, never a crash or a large allocation. On an
// error the destination may be partly filled.
class Decoder {
 public:
  explicit Decoder(std::string_view data) : r_(data) {}

  // `type` must be a record or self-encoded type describing `dest`.
  Error Decode(const Type& type, void* dest);

 private:
  enum class WireKind { kList, kRecord, kSelfEncoded, kUnsupported };
  struct WireField {
    std::string name;
    int64_t type = 0;
  };
  struct WireType {
    WireKind kind = WireKind::kUnsupported;
    std::string name;
    int64_t elem = 0;               // kList
    std::vector<WireField> fields;  // kRecord
  };
  // For one (destination record, stream record) pair: the destination field of each
  // stream field, or null when it is skipped.
  using Plan = std::vector<const Field*>;

  void ReadDefinition(int64_t negated_number);
  void ReadListDefinition(WireType& wire);
  void ReadRecordDefinition(WireType& wire);
  void ReadSelfEncodedDefinition(WireType& wire);
  void ReadCommon(WireType& wire);

  const WireType* Find(int64_t number);
  std::string WireName(int64_t number);
  bool Compatible(const Type& type, int64_t number);
  const Plan* PlanFor(const Type& type, int64_t number);

  void DecodeTop(int64_t number, const Type& type, void* dest);
  void DecodeValue(int64_t number, const Type& type, void* dest, int depth);
  // Reads a record's field steps; `plan` null (or a null entry) skips the field.
  void ReadRecord(const WireType& wire, const Plan* plan, void* dest, int depth);
  void Skip(int64_t number, const std::string& field, int depth);
  bool Deeper(int depth);

  Reader r_;
  std::unordered_map<int64_t, WireType> types_;
  std::map<std::pair<const Type*, int64_t>, Plan> plans_;
};

}  // namespace vorq::brec
