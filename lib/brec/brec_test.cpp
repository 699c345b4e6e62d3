#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "lib/brec/brec.h"
#include "lib/brec/hand_stream.h"

namespace vorq::brec {
namespace {

struct Item {
  std::string Name;
  int32_t Count = 0;
  bool operator==(const Item&) const = default;
};

struct Box {
  std::vector<Item> Items;
  Item Main;
  std::vector<std::vector<std::string>> Grid;
  uint16_t Small = 0;
  int64_t Big = 0;
  bool Flag = false;
  TimeValue When;
  std::vector<TimeValue> Times;
  bool operator==(const Box&) const = default;
};

// A reader that knows only some of Box's fields, and one of its own.
struct Slim {
  bool Flag = false;
  int64_t Big = 0;
  std::string Extra = "kept";
};

}  // namespace

template <>
struct Describe<Item> {
  static constexpr std::string_view kName = "Item";
  static constexpr std::string_view kPackage = "brectest";
  static std::vector<Field> Fields() { return {Member<&Item::Name>("Name"), Member<&Item::Count>("Count")}; }
};

template <>
struct Describe<Box> {
  static constexpr std::string_view kName = "Box";
  static constexpr std::string_view kPackage = "brectest";
  static std::vector<Field> Fields() {
    return {Member<&Box::Items>("Items"), Member<&Box::Main>("Main"),  Member<&Box::Grid>("Grid"),
            Member<&Box::Small>("Small"), Member<&Box::Big>("Big"),    Member<&Box::Flag>("Flag"),
            Member<&Box::When>("When"),   Member<&Box::Times>("Times")};
  }
};

template <>
struct Describe<Slim> {
  static constexpr std::string_view kName = "Slim";
  static constexpr std::string_view kPackage = "brectest";
  static std::vector<Field> Fields() {
    return {Member<&Slim::Flag>("Flag"), Member<&Slim::Big>("Big"), Member<&Slim::Extra>("Extra")};
  }
};

namespace {

using ::testing::HasSubstr;

Box FullBox() {
  Box b;
  b.Items = {{"a", 1}, {"", -2}, {"c", 0}};
  b.Main = {"main", std::numeric_limits<int32_t>::min()};
  b.Grid = {{"x", ""}, {}, {"y"}};
  b.Small = 65535;
  b.Big = std::numeric_limits<int64_t>::max();
  b.Flag = true;
  b.When = TimeValue::FromUnixOffset(1720152608, 7, 8 * 3600);
  b.Times = {TimeValue::FromUnixUTC(0), TimeValue()};
  return b;
}

std::string Encoded(const Box& b) {
  std::string out;
  EXPECT_FALSE(Encode(b, out));
  return out;
}

// The definitions an encoder writes for Box: numbered from 64 as first met (a record
// before its fields' types, a list's element before the list), sent depth-first.
HandStream BoxDefinitions() {
  HandStream s;
  s.Record(
       64, "Box",
       {{"Items", 66}, {"Main", 65}, {"Grid", 68}, {"Small", 3}, {"Big", 2}, {"Flag", 1}, {"When", 69}, {"Times", 70}})
      .List(66, "[]brectest.Item", 65)
      .Record(65, "Item", {{"Name", 6}, {"Count", 2}})
      .List(68, "[][]string", 67)
      .List(67, "[]string", 6)
      .SelfEncoded(69, "Time")
      .List(70, "[]time.Time", 69);
  return s;
}

TEST(Codec, NumberingOrderAndZeroFields) {
  // Every zero field is left out except the nested record Main (field step 2).
  EXPECT_EQ(ToHex(Encoded(Box{})), ToHex(BoxDefinitions().Value(64, FromHex("02 00 00")).bytes()));

  Box some;
  some.Big = -3;
  some.Grid = {{}};
  // Main (step 2), its empty body, Grid (step 1) holding one empty list, Big (step 2).
  EXPECT_EQ(ToHex(Encoded(some)), ToHex(BoxDefinitions().Value(64, FromHex("02 00 01 01 00 02 05 00")).bytes()));
}

TEST(Codec, RoundTripOfEveryKind) {
  const Box b = FullBox();
  Box back;
  ASSERT_FALSE(Decode(Encoded(b), back));
  EXPECT_EQ(back, b);

  // A second encoding of the same value is the same stream: numbers are per encoder.
  EXPECT_EQ(Encoded(b), Encoded(b));
}

TEST(Codec, MissingFieldsKeepTheirValuesAndListsAreReplaced) {
  Box dest = FullBox();
  Box flag_only;
  flag_only.Flag = true;
  ASSERT_FALSE(Decode(Encoded(flag_only), dest));
  EXPECT_EQ(dest.Items, FullBox().Items);
  EXPECT_EQ(dest.Main, FullBox().Main);  // in the stream, but none of its own fields are
  EXPECT_EQ(dest.When, FullBox().When);

  Box one_item;
  one_item.Items = {{"only", 0}};
  ASSERT_FALSE(Decode(Encoded(one_item), dest));
  // The list is replaced, and its element starts from its default, not from the old one.
  EXPECT_EQ(dest.Items, (std::vector<Item>{{"only", 0}}));
}

TEST(Codec, FieldsTheReaderLacksAreSkipped) {
  Slim slim;
  ASSERT_FALSE(Decode(Encoded(FullBox()), slim));
  EXPECT_TRUE(slim.Flag);
  EXPECT_EQ(slim.Big, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(slim.Extra, "kept");
}

TEST(Codec, AnotherWritersNumbersAndOrder) {
  // Numbered from 90 down, element records after their lists, fields in another order.
  std::string body;
  PutUint(body, 1);  // Flag
  PutUint(body, 1);
  PutUint(body, 1);  // Big
  PutInt(body, -5);
  PutUint(body, 1);  // Items: one element {Count: 3, Name: "n"}
  PutUint(body, 1);
  body += FromHex("01 06 01 01 6e 00");
  PutUint(body, 0);
  const std::string stream = HandStream()
                                 .Record(90, "Box", {{"Flag", 1}, {"Big", 2}, {"Items", 88}})
                                 .List(88, "[]other.Item", 77)
                                 .Record(77, "Item", {{"Count", 2}, {"Name", 6}, {"Unused", 6}})
                                 .Value(90, body)
                                 .bytes();
  Box back;
  ASSERT_FALSE(Decode(stream, back));
  EXPECT_TRUE(back.Flag);
  EXPECT_EQ(back.Big, -5);
  EXPECT_EQ(back.Items, (std::vector<Item>{{"n", 3}}));
}

TEST(Codec, EveryTruncationFails) {
  const std::string whole = Encoded(FullBox());
  for (size_t n = 0; n < whole.size(); ++n) {
    Box back;
    EXPECT_TRUE(Decode(std::string_view(whole).substr(0, n), back)) << n;
  }
}

TEST(Codec, ListRoomIsBoundedByTheBytesThatRemain) {
  // Items announces one element per remaining byte, and the first element is already bad:
  // the room made for the list must not cost more memory than the stream's own bytes.
  constexpr size_t kAnnounced = 100'000;
  std::string body = FromHex("01");
  PutUint(body, kAnnounced);
  body.append(kAnnounced, '\x05');  // field step 5: Item has two fields
  const std::string stream = HandStream(BoxDefinitions()).Value(64, body).bytes();
  Box dest;
  EXPECT_THAT(Decode(stream, dest).message(), HasSubstr("field step 5 out of range for Item"));
  EXPECT_LE(dest.Items.capacity() * sizeof(Item), stream.size());

  // Within that bound the whole count is reserved up front (growing would leave 4).
  Box three;
  three.Items.assign(3, Item{std::string(100, 'n'), 1});
  Box back;
  ASSERT_FALSE(Decode(Encoded(three), back));
  EXPECT_EQ(back.Items.capacity(), 3u);
}

std::string MapDefinition(int64_t number) {
  std::string body;
  PutInt(body, -number);
  body += FromHex("04 01 02 00 00");
  return body;
}

TEST(Codec, BadStreamsGiveErrors) {
  const std::string box_value = BoxDefinitions().Value(64, FromHex("02 00 00")).bytes();
  std::string min_number;
  PutInt(min_number, std::numeric_limits<int64_t>::min());
  std::string deep = "02";
  for (int i = 0; i < 70; ++i) deep += " 01";
  const struct {
    const char* name;
    std::string stream;
    const char* error;
  } cases[] = {
      {"empty", "", "the stream ends before its value at byte 0"},
      {"definitions only", BoxDefinitions().bytes(), "the stream ends before its value"},
      {"zero-length message", FromHex("00"), "message length 0"},
      {"message longer than the data", FromHex("05 ff 80 00"), "message length 5 with 3 bytes remaining"},
      {"unknown value type", HandStream().Value(99, FromHex("00")).bytes(),
       "the stream holds undefined type number 99 but the destination is Box"},
      {"time into a record", HandStream().SelfEncoded(64, "Time").Value(64, FromHex("00 00")).bytes(),
       "the stream holds Time but the destination is Box"},
      {"reserved number", HandStream().Record(6, "X", {}).bytes(), "definition of reserved type number 6"},
      {"smallest number", HandStream().Message(min_number).bytes(), "type number out of range"},
      {"defined twice", HandStream().Record(70, "X", {}).Record(70, "Y", {}).bytes(), "type number 70 defined twice"},
      {"two kinds", HandStream().Message(FromHex("ff 8b 05 01 01 01 41 00 00 01 01 00 00 00")).bytes(),
       "holds more than one kind"},
      {"wrong field type", HandStream().Record(64, "Box", {{"Big", 6}}).Value(64, FromHex("00")).bytes(),
       "field Box.Big is int64 but the stream has string"},
      {"field of an undefined type", HandStream().Record(64, "Box", {{"Items", 99}}).Value(64, FromHex("00")).bytes(),
       "field Box.Items is []brectest.Item but the stream has undefined type number 99"},
      {"no field matches", HandStream().Record(64, "Other", {{"Nope", 2}}).Value(64, FromHex("00")).bytes(),
       "no field of the stream's Other matches Box"},
      {"field step out of range", HandStream().Record(64, "Box", {{"Flag", 1}}).Value(64, FromHex("02 01 00")).bytes(),
       "field step 2 out of range for Box"},
      {"list longer than the data", HandStream(BoxDefinitions()).Value(64, FromHex("01 64 00 00")).bytes(),
       "100 list elements announced but only 2 bytes remain"},
      {"number too large for the field", HandStream(BoxDefinitions()).Value(64, FromHex("04 fd 01 11 70 00")).bytes(),
       "70000 does not fit uint16"},
      {"bad time", HandStream(BoxDefinitions()).Value(64, FromHex("07 01 07 00")).bytes(),
       "time: unsupported version 7"},
      {"skip of an undefined type",
       HandStream().Record(64, "Box", {{"Flag", 1}, {"Other", 99}}).Value(64, FromHex("02 00 00")).bytes(),
       "cannot skip field Other of undefined type number 99"},
      {"skip of a map",
       HandStream()
           .Message(MapDefinition(70))
           .Record(64, "Box", {{"Flag", 1}, {"M", 70}})
           .Value(64, FromHex("02 00 00"))
           .bytes(),
       "cannot skip field M of map"},
      {"nesting",
       HandStream()
           .List(65, "[]self", 65)
           .Record(64, "Box", {{"Flag", 1}, {"Deep", 65}})
           .Value(64, FromHex(deep))
           .bytes(),
       "nesting deeper than 64 levels"},
      {"bytes left in the value message", HandStream(BoxDefinitions()).Value(64, FromHex("02 00 00 00")).bytes(),
       "1 unread bytes at the end of a message"},
      {"bytes after the value", box_value + FromHex("00"), "1 bytes after the value"},
  };
  for (const auto& c : cases) {
    Box dest;
    const Error err = Decode(c.stream, dest);
    EXPECT_TRUE(err) << c.name;
    EXPECT_THAT(err.message(), HasSubstr(c.error)) << c.name;
  }
  TimeValue t;
  EXPECT_THAT(Decode(HandStream().SelfEncoded(64, "Time").Value(64, FromHex("01 00")).bytes(), t).message(),
              HasSubstr("a single value must start with field step 0"));
}

}  // namespace
}  // namespace vorq::brec
