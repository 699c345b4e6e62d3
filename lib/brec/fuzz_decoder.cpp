// libFuzzer target of the decoder: any bytes must give a value or an error, never a
// crash, a hang or a large allocation. Whatever decodes must survive a second round
// through the encoder unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/brec/brec.h"

namespace vorq::brec {
namespace {

// The shapes of the stored records, and one record with every other kind the codec has.
struct Row {
  std::string Name, IllegalSoftwareName, Concurrence;
};
struct Query {
  std::vector<Row> Rows;
  uint64_t Results = 0;
};
struct List {
  Query QueryDiskIllegalSoftware;
  bool Success = false;
};
struct Val {
  std::vector<std::string> Son;
  int64_t DirTime = 0;
};
struct Wide {
  std::vector<std::vector<Row>> Tables;
  int8_t Tiny = 0;
  uint16_t Small = 0;
  TimeValue When;
  std::vector<TimeValue> Times;
  Val Inner;
  std::vector<std::vector<std::string>> Grid;
  std::string Name;
};

}  // namespace

template <>
struct Describe<Row> {
  static constexpr std::string_view kName = "QdistRow";
  static constexpr std::string_view kPackage = "config";
  static std::vector<Field> Fields() {
    return {Member<&Row::Name>("Name"), Member<&Row::IllegalSoftwareName>("IllegalSoftwareName"),
            Member<&Row::Concurrence>("Concurrence")};
  }
};
template <>
struct Describe<Query> {
  static constexpr std::string_view kName = "Qdist";
  static constexpr std::string_view kPackage = "config";
  static std::vector<Field> Fields() { return {Member<&Query::Rows>("Rows"), Member<&Query::Results>("Results")}; }
};
template <>
struct Describe<List> {
  static constexpr std::string_view kName = "BlackList";
  static constexpr std::string_view kPackage = "config";
  static std::vector<Field> Fields() {
    return {Member<&List::QueryDiskIllegalSoftware>("QueryDiskIllegalSoftware"), Member<&List::Success>("Success")};
  }
};
template <>
struct Describe<Val> {
  static constexpr std::string_view kName = "Value";
  static constexpr std::string_view kPackage = "app";
  static std::vector<Field> Fields() { return {Member<&Val::Son>("Son"), Member<&Val::DirTime>("DirTime")}; }
};
template <>
struct Describe<Wide> {
  static constexpr std::string_view kName = "Wide";
  static constexpr std::string_view kPackage = "fuzz";
  static std::vector<Field> Fields() {
    return {Member<&Wide::Tables>("Tables"), Member<&Wide::Tiny>("Tiny"),   Member<&Wide::Small>("Small"),
            Member<&Wide::When>("When"),     Member<&Wide::Times>("Times"), Member<&Wide::Inner>("Inner"),
            Member<&Wide::Grid>("Grid"),     Member<&Wide::Name>("Name")};
  }
};

namespace {

template <class T>
void RoundTrip(std::string_view data) {
  T first;
  if (Decode(data, first)) return;
  std::string once;
  if (Encode(first, once)) return;  // some decodable times have offsets no writer may store
  T second;
  if (Decode(once, second)) std::abort();
  std::string twice;
  if (Encode(second, twice) || twice != once) std::abort();
}

}  // namespace
}  // namespace vorq::brec

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorq::brec;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RoundTrip<List>(bytes);
  RoundTrip<Val>(bytes);
  RoundTrip<Wide>(bytes);
  RoundTrip<vorq::TimeValue>(bytes);
  return 0;
}
