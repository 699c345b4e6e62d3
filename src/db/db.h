// The state store of the running agent: the one kept in the state record's Db, under
// the keys "bl", "inc", "full", "warning" and "error".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "src/db/store.h"

namespace vorq::db {

// Opens the store at the state record's DBPath followed by "info.db" (creating it and
// its parent) and keeps it in the record's Db. On failure Db is left empty and the
// error, with LevelDB's message, is returned.
Error Connect();

// Store operations on the state record's store (see Store). Without an open store, Has
// answers false, Select nothing, and Insert and Delete return an error.
Error Insert(std::string_view key, std::string_view value);
Error Delete(std::string_view key);
bool Has(std::string_view key);
std::optional<std::string> Select(std::string_view key);
// The open store's Version; 0, which no store has, without one.
uint64_t Version();

}  // namespace vorq::db
