// The stored records as another writer of the same byte form stores them: its own type
// numbers (from 65 up) and its own order of definitions. For tests.
#pragma once

#include <string>
#include <string_view>

#include "lib/brec/hand_stream.h"
#include "src/app/records/record_codec.h"

namespace vorq::testkit {

// The body of a stream's value message after its type number: the part that every
// writer writes alike, whatever numbers it chose.
inline std::string ValueBody(const std::string& stream) {
  brec::Reader r(stream);
  std::string_view last;
  while (r.ok() && r.remaining() > 0) last = r.Bytes(r.Uint());
  brec::Reader m(last);
  m.Int();
  return std::string(last.substr(m.offset()));
}

// Element records before their lists, the top record after the lists.
inline std::string OtherWriter(const config::BlackList& b) {
  return brec::HandStream()
      .Record(66, "QdistRow", {{"Name", 6}, {"IllegalSoftwareName", 6}, {"Concurrence", 6}})
      .List(65, "[]config.QdistRow", 66)
      .Record(68, "BlackList", {{"QueryDiskIllegalSoftware", 67}, {"Success", 1}})
      .Record(67, "Qdist", {{"Rows", 65}, {"Results", 3}})
      .Value(68, ValueBody(*app::Encode(b)))
      .bytes();
}

inline std::string OtherWriter(const app::Value& v) {
  return brec::HandStream()
      .List(65, "[]string", 6)
      .Record(66, "app::Value", {{"Son", 65}, {"DirTime", 2}})
      .Value(66, ValueBody(*app::Encode(v)))
      .bytes();
}

inline std::string OtherWriter(const TimeValue& t) {
  return brec::HandStream().SelfEncoded(65, "Time").Value(65, ValueBody(*app::Encode(t))).bytes();
}

}  // namespace vorq::testkit
