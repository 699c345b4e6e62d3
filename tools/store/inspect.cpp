#include "tools/store/inspect.h"

#include <fcntl.h>
#include <leveldb/db.h>
#include <unistd.h>

#include <memory>
#include <string_view>

#include "lib/base/format.h"
#include "src/app/records/record_codec.h"
#include "tools/store/record_json.h"

namespace vorq::store {
namespace {

// The process holding LevelDB's lock on the store, or 0 when none does.
pid_t LockHolder(const std::string& dir) {
  const int fd = ::open((dir + "/LOCK").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // The zeroed start and length cover the whole file. F_GETLK places no lock: it overwrites this
  // struct with a lock that would conflict, including its process, or sets the type to F_UNLCK.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return held ? lock.l_pid : 0;
}

template <class T>
void AddDecoded(nlohmann::ordered_json& line, std::string_view bytes) {
  T record{};
  if (Error err = brec::Decode(bytes, record)) {
    line["error"] = err.message();
    line["hex"] = format::Hex(bytes);
    return;
  }
  line["value"] = RecordJSON(brec::TypeOf<T>(), &record);
}

nlohmann::ordered_json Line(std::string_view key, std::string_view bytes) {
  nlohmann::ordered_json line;
  line["key"] = std::string(key);
  if (key == "bl") {
    AddDecoded<config::BlackList>(line, bytes);
  } else if (key == "inc" || key == "full") {
    AddDecoded<TimeValue>(line, bytes);
  } else if (key == "warning" || key == "error") {
    AddDecoded<app::Value>(line, bytes);
  } else {
    line["hex"] = format::Hex(bytes);
  }
  return line;
}

}  // namespace

int Inspect(const std::string& dir, std::ostream& out, std::ostream& err) {
  // LevelDB would create a missing store even when told not to; look first.
  if (::access((dir + "/CURRENT").c_str(), F_OK) != 0) {
    err << "vorq-store: " << dir << " is not a state store (no CURRENT file)\n";
    return 1;
  }
  // This must come before the open: closing any descriptor of a file drops the process's own fcntl
  // locks on it, and LockHolder closes one of LOCK.
  if (const pid_t holder = LockHolder(dir)) {
    err << "vorq-store: " << dir << " is in use by the running agent (process " << holder
        << "); stop it or inspect a copy of the directory\n";
    return 1;
  }
  leveldb::Options options;
  options.create_if_missing = false;
  leveldb::DB* raw = nullptr;
  const leveldb::Status status = leveldb::DB::Open(options, dir, &raw);
  if (!status.ok()) {
    err << "vorq-store: " << status.ToString() << "\n";
    return 1;
  }
  // Declared before the iterator so that it is destroyed after it; LevelDB requires iterators to
  // be deleted before their database.
  const std::unique_ptr<leveldb::DB> db(raw);
  const std::unique_ptr<leveldb::Iterator> it(db->NewIterator(leveldb::ReadOptions()));
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
    const auto line = Line(it->key().ToString(), it->value().ToString());
    // File names in findings may hold bytes that are not UTF-8: shown as U+FFFD.
    out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  // Valid() turns false at the end and on a read error alike; only the status tells them apart.
  // Lines already written stay in the output.
  if (!it->status().ok()) {
    err << "vorq-store: " << it->status().ToString() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vorq::store
