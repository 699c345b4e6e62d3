// How a C++ type takes part in the codec.
//
// A record type is described by specialising brec::Describe in the record's own code:
//
//   template <> struct vorq::brec::Describe<app::Value> {
//     static constexpr std::string_view kName = "Value";
//     static constexpr std::string_view kPackage = "app";  // names a list of it "[]app.Value"
//     static std::vector<Field> Fields() {
//       return {Member<&app::Value::Son>("Son"), Member<&app::Value::DirTime>("DirTime")};
//     }
//   };
//
// Fields are written in the order listed; readers match them by name. Field types may be
// bool, integers, std::string, std::vector of a field type, a described record, or a
// self-encoded type: one whose Describe has kName, kPackage and
//   static Error Marshal(const T&, std::string& out);
//   static Error Unmarshal(std::string_view bytes, T& out);
//   static bool IsZero(const T&);
// A record type may not contain itself, directly or through lists.
//
// TypeOf<T>() turns the description into the runtime form the encoder and decoder walk.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/base/error.h"

namespace vorq::brec {

template <class T>
struct Describe {};

enum class Kind { kBool, kInt, kUint, kString, kList, kRecord, kSelfEncoded };

struct Type;

struct Field {
  std::string_view name;
  const Type* type;
  void* (*member)(void* record);
  const void* (*const_member)(const void* record);
};

// A type's runtime form. Only the operations of its kind are set.
struct Type {
  Kind kind;
  std::string name;       // in definitions: "Value", "[]string", "Time"
  std::string qualified;  // inside a list type's name: "app.Value", "string"
  size_t bytes = 0;       // the size of one value in memory

  // kBool, kInt, kUint, kString. The setters answer false when the value does not fit.
  bool (*get_bool)(const void*) = nullptr;
  void (*set_bool)(void*, bool) = nullptr;
  int64_t (*get_int)(const void*) = nullptr;
  bool (*set_int)(void*, int64_t) = nullptr;
  uint64_t (*get_uint)(const void*) = nullptr;
  bool (*set_uint)(void*, uint64_t) = nullptr;
  std::string_view (*get_string)(const void*) = nullptr;
  void (*set_string)(void*, std::string_view) = nullptr;

  // kList.
  const Type* elem = nullptr;
  size_t (*size)(const void*) = nullptr;
  const void* (*at)(const void*, size_t) = nullptr;
  void (*reset)(void*, size_t capacity) = nullptr;  // empties the list, reserving room
  void* (*append)(void*) = nullptr;                 // adds a default element

  // kRecord.
  std::vector<Field> fields;

  // kSelfEncoded.
  Error (*marshal)(const void*, std::string&) = nullptr;
  Error (*unmarshal)(std::string_view, void*) = nullptr;
  bool (*is_zero)(const void*) = nullptr;
};

template <class T>
concept RecordType = requires {
  { Describe<T>::Fields() } -> std::same_as<std::vector<Field>>;
};

template <class T>
concept SelfEncodedType = requires(const T& value, T& dest, std::string& out, std::string_view in) {
  { Describe<T>::Marshal(value, out) } -> std::same_as<Error>;
  { Describe<T>::Unmarshal(in, dest) } -> std::same_as<Error>;
  { Describe<T>::IsZero(value) } -> std::same_as<bool>;
};

template <class T>
const Type& TypeOf();

namespace detail {

template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                  !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};

// "pkg.Name", or "Name" for a type described without a package.
template <class T>
std::string Qualified() {
  const std::string_view package = Describe<T>::kPackage;
  std::string name(Describe<T>::kName);
  return package.empty() ? name : std::string(package) + "." + name;
}

template <class T>
Type MakeType() {
  Type t{};
  if constexpr (std::is_same_v<T, bool>) {
    t.kind = Kind::kBool;
    t.name = "bool";
    t.get_bool = [](const void* p) { return *static_cast<const bool*>(p); };
    t.set_bool = [](void* p, bool v) { *static_cast<bool*>(p) = v; };
  } else if constexpr (Integer<T> && std::is_signed_v<T>) {
    t.kind = Kind::kInt;
    t.name = "int" + std::to_string(8 * sizeof(T));
    t.get_int = [](const void* p) { return static_cast<int64_t>(*static_cast<const T*>(p)); };
    t.set_int = [](void* p, int64_t v) {
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
      *static_cast<T*>(p) = static_cast<T>(v);
      return true;
    };
  } else if constexpr (Integer<T>) {
    t.kind = Kind::kUint;
    t.name = "uint" + std::to_string(8 * sizeof(T));
    t.get_uint = [](const void* p) { return static_cast<uint64_t>(*static_cast<const T*>(p)); };
    t.set_uint = [](void* p, uint64_t v) {
      if (v > std::numeric_limits<T>::max()) return false;
      *static_cast<T*>(p) = static_cast<T>(v);
      return true;
    };
  } else if constexpr (std::is_same_v<T, std::string>) {
    t.kind = Kind::kString;
    t.name = "string";
    t.get_string = [](const void* p) { return std::string_view(*static_cast<const std::string*>(p)); };
    t.set_string = [](void* p, std::string_view v) { static_cast<std::string*>(p)->assign(v); };
  } else if constexpr (IsVector<T>::value) {
    using E = typename T::value_type;
    t.kind = Kind::kList;
    t.elem = &TypeOf<E>();
    t.name = "[]" + t.elem->qualified;
    t.size = [](const void* p) { return static_cast<const T*>(p)->size(); };
    t.at = [](const void* p, size_t i) -> const void* { return &(*static_cast<const T*>(p))[i]; };
    t.reset = [](void* p, size_t capacity) {
      T& list = *static_cast<T*>(p);
      list.clear();
      list.reserve(capacity);
    };
    t.append = [](void* p) -> void* { return &static_cast<T*>(p)->emplace_back(); };
  } else if constexpr (RecordType<T>) {
    t.kind = Kind::kRecord;
    t.name = Describe<T>::kName;
    t.qualified = Qualified<T>();
    t.fields = Describe<T>::Fields();
  } else if constexpr (SelfEncodedType<T>) {
    t.kind = Kind::kSelfEncoded;
    t.name = Describe<T>::kName;
    t.qualified = Qualified<T>();
    t.marshal = [](const void* p, std::string& out) { return Describe<T>::Marshal(*static_cast<const T*>(p), out); };
    t.unmarshal = [](std::string_view in, void* p) { return Describe<T>::Unmarshal(in, *static_cast<T*>(p)); };
    t.is_zero = [](const void* p) { return Describe<T>::IsZero(*static_cast<const T*>(p)); };
  } else {
    static_assert(sizeof(T) == 0, "brec: describe this type with a brec::Describe specialisation");
  }
  if (t.qualified.empty()) t.qualified = t.name;
  t.bytes = sizeof(T);
  return t;
}

template <class M>
struct MemberOf;
template <class F, class R>
struct MemberOf<F R::*> {
  using Record = R;
  using FieldType = F;
};

}  // namespace detail

template <class T>
const Type& TypeOf() {
  static const Type type = detail::MakeType<T>();
  return type;
}

// One field of a described record: its name in the stored form and the member.
template <auto M>
Field Member(std::string_view name) {
  using R = typename detail::MemberOf<decltype(M)>::Record;
  using F = typename detail::MemberOf<decltype(M)>::FieldType;
  return Field{name, &TypeOf<F>(), [](void* r) -> void* { return &(static_cast<R*>(r)->*M); },
               [](const void* r) -> const void* { return &(static_cast<const R*>(r)->*M); }};
}

}  // namespace vorq::brec
