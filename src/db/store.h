// The state store: a LevelDB directory holding the records that must outlive a process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace leveldb {
class DB;
}

namespace vorq::db {

// An open store. Safe for use from many threads: reads run freely, writes take turns.
class Store {
 public:
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens the store in directory `path`, creating it and its parent directory when
  // missing. The error carries LevelDB's message (for example when another process
  // holds the store).
  static Error Open(const std::string& path, std::shared_ptr<Store>& out);

  // Stores `value` under `key`, replacing any old value, in one atomic write: readers
  // see the old value or the new one, never none.
  Error Insert(std::string_view key, std::string_view value);
  // Removes `key`; a missing key is no error.
  Error Delete(std::string_view key);
  // Whether `key` is stored; a read error counts as absent.
  bool Has(std::string_view key) const;
  // The value under `key`; nothing when it is missing or cannot be read.
  std::optional<std::string> Select(std::string_view key) const;

  // A number that changes with every Insert and Delete once its write is done, and that
  // no other store of the process ever has: read before a Select, it tells whether what
  // was read may since have changed.
  uint64_t Version() const { return version_.load(std::memory_order_acquire); }

  // What the store holds in memory besides its open tables: the write buffers and the
  // cached blocks. Stays below twice the sum of kWriteBuffer and the largest record,
  // however long the process runs.
  size_t MemoryUsage() const;

  // How much a write buffer takes before it goes to a table file.
  static constexpr size_t kWriteBuffer = 256 << 10;

 private:
  explicit Store(std::unique_ptr<leveldb::DB> db);
  void Written();

  std::unique_ptr<leveldb::DB> db_;
  std::atomic<uint64_t> version_;
  // The single write slot: an Insert's read-then-write and plain deletes never interleave.
  std::mutex write_mu_;
};

}  // namespace vorq::db
