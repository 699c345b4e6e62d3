#include "src/db/db.h"

#include <memory>

#include "src/config/config.h"

namespace vorq::db {
namespace {

const Error kNotOpen("the state store is not open");

std::shared_ptr<Store> Current() { return config::Instance().Db.Load(); }

}  // namespace

Error Connect() {
  std::shared_ptr<Store> store;
  Error err = Store::Open(config::Instance().DBPath + "info.db", store);
  // Done on failure too: `store` is then null and replaces whatever Db held.
  config::Instance().Db.Store(store);
  return err;
}

Error Insert(std::string_view key, std::string_view value) {
  // This shared pointer keeps the store open until the call ends, even if Connect replaces Db
  // meanwhile.
  const auto store = Current();
  return store ? store->Insert(key, value) : kNotOpen;
}

Error Delete(std::string_view key) {
  const auto store = Current();
  return store ? store->Delete(key) : kNotOpen;
}

bool Has(std::string_view key) {
  const auto store = Current();
  return store && store->Has(key);
}

std::optional<std::string> Select(std::string_view key) {
  const auto store = Current();
  return store ? store->Select(key) : std::nullopt;
}

uint64_t Version() {
  const auto store = Current();
  return store ? store->Version() : 0;
}

}  // namespace vorq::db
