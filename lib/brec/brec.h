// The self-describing binary record codec of the stored values.
//
// A stream is a sequence of messages: definitions of the record, list and self-encoded
// types the value needs, then the value. Readers need no prior agreement on type
// numbers, only on field names. Describe a record with brec::Describe (type.h); times
// (vorq::TimeValue) are described here already.
//
//   std::string bytes;
//   if (Error err = brec::Encode(value, bytes)) ...
//   if (Error err = brec::Decode(bytes, value)) ...
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/brec/decoder.h"
#include "lib/brec/encoder.h"
#include "lib/brec/time_form.h"
#include "lib/brec/type.h"

namespace vorq::brec {

template <class T>
concept TopLevel = RecordType<T> || SelfEncodedType<T>;

// Appends the stream of `value` to `out`, written by a fresh encoder (numbers from 64).
template <TopLevel T>
Error Encode(const T& value, std::string& out) {
  return Encoder().Encode(TypeOf<T>(), &value, out);
}

// Fills `dest` from one complete stream; see Decoder for what is kept and replaced.
template <TopLevel T>
Error Decode(std::string_view data, T& dest) {
  return Decoder(data).Decode(TypeOf<T>(), &dest);
}

}  // namespace vorq::brec
