// Whether a scan result is stored, as /check answers it. Any local user may ask as often
// as they like, and the record can be 16 MiB: it is decoded again only when the store was
// written since, or when its text is wanted for a log line.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "lib/base/error.h"
#include "src/app/records/models.h"

namespace vorq::http {

class StoredResult {
 public:
  // Decodes the stored record into `value`; the default reads "warning" (LoadValue).
  using Load = std::function<Error(app::Value& value)>;

  StoredResult();
  explicit StoredResult(Load load) : load_(std::move(load)) {}

  // Whether the record is stored and decodes, decoding it only when the store's version
  // is not the one of the last answer.
  bool Readable();
  // The same, with the record decoded into `value` in any case.
  bool Read(app::Value& value);

 private:
  struct Known {
    uint64_t version;
    bool readable;
  };

  Load load_;
  std::mutex mu_;
  std::optional<Known> known_;
};

}  // namespace vorq::http
