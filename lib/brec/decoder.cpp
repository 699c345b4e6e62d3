#include "lib/brec/decoder.h"

#include <limits>

#include "lib/brec/definition.h"

namespace vorq::brec {
namespace {

// Reads the field steps of a record whose fields are numbered 0..count-1 (`what` names
// it in errors), calling on_field(index) to read each field's value.
template <class F>
void ReadFields(Reader& r, int64_t count, std::string_view what, F on_field) {
  // Starting at -1 lets the first step of 1 land on field 0. With two fields, steps 1, 1, 0 read
  // both, while steps 2, 0 read just field 1.
  int64_t prev = -1;
  while (r.ok()) {
    const uint64_t step = r.Uint();
    if (!r.ok() || step == 0) return;
    // The bound is the number of fields after prev: with count 2 and prev 0 it is 1, so a step of
    // 2 fails. Comparing as unsigned before the cast below keeps a huge step from turning
    // negative.
    if (step > static_cast<uint64_t>(count - 1 - prev)) {
      r.Fail("field step " + std::to_string(step) + " out of range for " + std::string(what));
      return;
    }
    prev += static_cast<int64_t>(step);
    on_field(prev);
  }
}

constexpr std::string_view kDefinition = "a type definition";

}  // namespace

Error Decoder::Decode(const Type& type, void* dest) {
  while (r_.ok()) {
    if (r_.remaining() == 0) {
      r_.Fail("the stream ends before its value");
      break;
    }
    const uint64_t count = r_.Uint();
    if (!r_.ok()) break;
    // A message needs at least its type number, so length 0 is refused, and a length beyond the
    // input must be caught before Narrow uses it.
    if (count == 0 || count > r_.remaining()) {
      r_.Fail("message length " + std::to_string(count) + " with " + std::to_string(r_.remaining()) +
              " bytes remaining");
      break;
    }
    // Limits reads to this message, so a malformed body cannot run into the next one. The returned
    // end is what Widen needs to restore the outer limit.
    const size_t end = r_.Narrow(static_cast<size_t>(count));
    const int64_t number = r_.Int();
    if (!r_.ok()) break;
    if (number < 0) {
      ReadDefinition(number);
    } else {
      DecodeTop(number, type, dest);
    }
    if (r_.ok() && r_.remaining() != 0) {
      r_.Fail(std::to_string(r_.remaining()) + " unread bytes at the end of a message");
    }
    // Comes after the unread-bytes check, which counts within the message, and before the check
    // below, which counts what follows the value in the whole stream.
    r_.Widen(end);
    if (number >= 0) {
      if (r_.ok() && r_.remaining() != 0) r_.Fail(std::to_string(r_.remaining()) + " bytes after the value");
      break;
    }
  }
  return r_.error();
}

void Decoder::ReadDefinition(int64_t negated_number) {
  if (negated_number == std::numeric_limits<int64_t>::min()) {
    r_.Fail("type number out of range");
    return;
  }
  const int64_t number = -negated_number;
  if (number < kFirstUserType) {
    r_.Fail("definition of reserved type number " + std::to_string(number));
    return;
  }
  if (types_.count(number)) {
    r_.Fail("type number " + std::to_string(number) + " defined twice");
    return;
  }
  WireType wire;
  const uint64_t step = r_.Uint();
  if (!r_.ok()) return;
  switch (step) {
    case kListDefinition + 1: ReadListDefinition(wire); break;
    case kRecordDefinition + 1: ReadRecordDefinition(wire); break;
    case kSelfEncodedDefinition + 1: ReadSelfEncodedDefinition(wire); break;
    case 1: wire.name = "array"; break;
    case 4: wire.name = "map"; break;
    case 6:
    case 7: wire.name = "self-encoded (marshaler)"; break;
    default:
      r_.Fail("definition of type " + std::to_string(number) + " has unknown kind step " + std::to_string(step));
      return;
  }
  if (wire.kind == WireKind::kUnsupported) {
    // Kinds this reader never decodes: remembered so that a use of them says which kind
    // it is; their description is not needed.
    r_.Bytes(r_.remaining());
  } else if (r_.ok() && r_.Uint() != 0) {
    r_.Fail("definition of type " + std::to_string(number) + " holds more than one kind");
  }
  if (r_.ok()) types_.emplace(number, std::move(wire));
}

void Decoder::ReadCommon(WireType& wire) {
  // The number repeated inside the definition is informational: the message's counts.
  ReadFields(r_, 2, kDefinition, [&](int64_t index) {
    if (index == 0) {
      wire.name = r_.String();
    } else {
      r_.Int();
    }
  });
}

// If the element type is left out, elem stays 0, a number no definition can take, so Compatible
// refuses the list.
void Decoder::ReadListDefinition(WireType& wire) {
  wire.kind = WireKind::kList;
  ReadFields(r_, 2, kDefinition, [&](int64_t index) {
    if (index == 0) {
      ReadCommon(wire);
    } else {
      wire.elem = r_.Int();
    }
  });
}

void Decoder::ReadRecordDefinition(WireType& wire) {
  wire.kind = WireKind::kRecord;
  ReadFields(r_, 2, kDefinition, [&](int64_t index) {
    if (index == 0) {
      ReadCommon(wire);
      return;
    }
    const uint64_t count = r_.Count("field descriptions");
    wire.fields.reserve(r_.Room(count, sizeof(WireField)));
    for (uint64_t i = 0; i < count && r_.ok(); ++i) {
      // The reference stays valid while the lambda fills it, because the vector does not grow
      // again until the next round.
      WireField& field = wire.fields.emplace_back();
      ReadFields(r_, 2, kDefinition, [&](int64_t findex) {
        if (findex == 0) {
          field.name = r_.String();
        } else {
          field.type = r_.Int();
        }
      });
    }
  });
}

void Decoder::ReadSelfEncodedDefinition(WireType& wire) {
  wire.kind = WireKind::kSelfEncoded;
  ReadFields(r_, 1, kDefinition, [&](int64_t) { ReadCommon(wire); });
}

// Returned pointers survive later insertions, since unordered_map does not move its elements and
// nothing is erased from types_.
const Decoder::WireType* Decoder::Find(int64_t number) {
  const auto it = types_.find(number);
  return it == types_.end() ? nullptr : &it->second;
}

std::string Decoder::WireName(int64_t number) {
  static constexpr const char* kBuiltIn[] = {"",      "bool",   "int",     "uint",     "float",
                                             "bytes", "string", "complex", "interface"};
  if (number > 0 && number <= 8) return kBuiltIn[number];
  const WireType* wire = Find(number);
  if (!wire) return "undefined type number " + std::to_string(number);
  return wire->name.empty() ? "type number " + std::to_string(number) : wire->name;
}

bool Decoder::Compatible(const Type& type, int64_t number) {
  const WireType* wire = nullptr;
  switch (type.kind) {
    case Kind::kBool: return number == kBoolType;
    case Kind::kInt: return number == kIntType;
    case Kind::kUint: return number == kUintType;
    case Kind::kString: return number == kStringType;
    case Kind::kList:
      wire = Find(number);
      return wire && wire->kind == WireKind::kList && Compatible(*type.elem, wire->elem);
    case Kind::kRecord: wire = Find(number); return wire && wire->kind == WireKind::kRecord;
    case Kind::kSelfEncoded: wire = Find(number); return wire && wire->kind == WireKind::kSelfEncoded;
  }
  return false;
}

// The number must already have passed Compatible as a record, since Find's result is used
// unchecked. Caching by destination type and number means a list of records matches names once.
// ReadRecord holds the returned pointer while nested records add plans, which std::map allows
// because its elements stay in place.
const Decoder::Plan* Decoder::PlanFor(const Type& type, int64_t number) {
  const auto key = std::make_pair(&type, number);
  if (const auto it = plans_.find(key); it != plans_.end()) return &it->second;
  const WireType& wire = *Find(number);
  // Entries start null, meaning skip. Stream fields A, X, B against a destination with A and B
  // give A, null, B.
  Plan plan(wire.fields.size(), nullptr);
  size_t matched = 0;
  for (size_t i = 0; i < wire.fields.size(); ++i) {
    for (const Field& f : type.fields) {
      if (f.name != wire.fields[i].name) continue;
      if (!Compatible(*f.type, wire.fields[i].type)) {
        r_.Fail("field " + type.name + "." + std::string(f.name) + " is " + f.type->name + " but the stream has " +
                WireName(wire.fields[i].type));
        return nullptr;
      }
      plan[i] = &f;
      ++matched;
      break;
    }
  }
  // Two non-empty records with no name in common are taken as a mismatch; without this, each field
  // would be skipped and decoding would succeed with nothing set. An empty record on either side
  // is accepted.
  if (matched == 0 && !wire.fields.empty() && !type.fields.empty()) {
    r_.Fail("no field of the stream's " + WireName(number) + " matches " + type.name);
    return nullptr;
  }
  return &(plans_[key] = std::move(plan));
}

void Decoder::DecodeTop(int64_t number, const Type& type, void* dest) {
  if (!Compatible(type, number)) {
    r_.Fail("the stream holds " + WireName(number) + " but the destination is " + type.name);
    return;
  }
  if (type.kind == Kind::kRecord) {
    DecodeValue(number, type, dest, 0);
    return;
  }
  // Matches the lone step 0 that Encoder::Encode writes before a value that is not a record.
  if (r_.Uint() != 0) {
    r_.Fail("a single value must start with field step 0");
    return;
  }
  DecodeValue(number, type, dest, 0);
}

bool Decoder::Deeper(int depth) {
  // The top value has depth 0, so depths 0 to 64 pass and 65 fails. DecodeValue and Skip both call
  // this before recursing, which bounds the call stack.
  if (depth <= kMaxDepth) return false;
  r_.Fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  return true;
}

// Requires that Compatible has accepted this type and number; the destination's kind then decides
// how the bytes are read.
void Decoder::DecodeValue(int64_t number, const Type& type, void* dest, int depth) {
  if (Deeper(depth)) return;
  switch (type.kind) {
    case Kind::kBool: {
      const uint64_t v = r_.Uint();
      if (r_.ok()) type.set_bool(dest, v != 0);
      return;
    }
    case Kind::kInt: {
      const int64_t v = r_.Int();
      if (r_.ok() && !type.set_int(dest, v)) r_.Fail(std::to_string(v) + " does not fit " + type.name);
      return;
    }
    case Kind::kUint: {
      const uint64_t v = r_.Uint();
      if (r_.ok() && !type.set_uint(dest, v)) r_.Fail(std::to_string(v) + " does not fit " + type.name);
      return;
    }
    case Kind::kString: {
      const std::string_view v = r_.String();
      if (r_.ok()) type.set_string(dest, v);
      return;
    }
    case Kind::kList: {
      const uint64_t count = r_.Count("list elements");
      if (!r_.ok()) return;
      const int64_t elem = Find(number)->elem;
      // Runs for a count of 0 too, so an empty list in the stream also replaces what the
      // destination held.
      type.reset(dest, r_.Room(count, type.elem->bytes));
      for (uint64_t i = 0; i < count && r_.ok(); ++i) DecodeValue(elem, *type.elem, type.append(dest), depth + 1);
      return;
    }
    case Kind::kRecord: {
      const Plan* plan = PlanFor(type, number);
      // A null plan means PlanFor has already recorded the failure. It must not reach ReadRecord,
      // where null means skip the whole record.
      if (plan) ReadRecord(*Find(number), plan, dest, depth);
      return;
    }
    case Kind::kSelfEncoded: {
      const std::string_view bytes = r_.String();
      if (!r_.ok()) return;
      if (Error err = type.unmarshal(bytes, dest)) r_.Fail(err.message());
      return;
    }
  }
}

void Decoder::ReadRecord(const WireType& wire, const Plan* plan, void* dest, int depth) {
  ReadFields(r_, static_cast<int64_t>(wire.fields.size()), wire.name, [&](int64_t index) {
    const WireField& field = wire.fields[static_cast<size_t>(index)];
    const Field* into = plan ? (*plan)[static_cast<size_t>(index)] : nullptr;
    if (into) {
      DecodeValue(field.type, *into->type, into->member(dest), depth + 1);
    } else {
      Skip(field.type, field.name, depth + 1);
    }
  });
}

void Decoder::Skip(int64_t number, const std::string& field, int depth) {
  if (Deeper(depth)) return;
  switch (number) {
    case kBoolType:
    case kIntType:
    case kUintType: r_.Uint(); return;
    case kStringType: r_.String(); return;
    default: break;
  }
  const WireType* wire = Find(number);
  if (!wire || wire->kind == WireKind::kUnsupported) {
    r_.Fail("cannot skip field " + field + " of " + WireName(number));
    return;
  }
  switch (wire->kind) {
    case WireKind::kList: {
      const uint64_t count = r_.Count("list elements");
      for (uint64_t i = 0; i < count && r_.ok(); ++i) Skip(wire->elem, field, depth + 1);
      return;
    }
    case WireKind::kRecord: ReadRecord(*wire, nullptr, nullptr, depth); return;
    case WireKind::kSelfEncoded: r_.String(); return;
    case WireKind::kUnsupported: return;
  }
}

}  // namespace vorq::brec
