#include "src/config/blacklist_json.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vorq::config {
namespace {

// Document order is kept so that "the last of several matching keys" means what it says.
using Json = nlohmann::ordered_json;

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The member that fills `field`, or null when there is none.
const Json* Member(const Json& object, std::string_view field) {
  const Json* folded = nullptr;
  for (const auto& [key, value] : object.items()) {
    if (key == field) return &value;
    if (EqualFoldAscii(key, field)) folded = &value;
  }
  return folded;
}

// Numbers are shown as written, so "-1" or "2.5" for an unsigned field explains itself.
Error Wrong(const std::string& where, std::string_view want, const Json& got) {
  std::string text = "blacklist JSON: " + where + ": want " + std::string(want) + ", got " + got.type_name();
  if (got.is_number()) text += " " + got.dump();
  return Error(text);
}

Error Text(const Json& object, std::string_view field, const std::string& where, std::string& out) {
  const Json* v = Member(object, field);
  if (!v || v->is_null()) return {};
  if (!v->is_string()) return Wrong(where, "a string", *v);
  out = v->get_ref<const std::string&>();
  return {};
}

Error Row(const Json& json, const std::string& where, QdistRow& out) {
  if (json.is_null()) return {};
  if (!json.is_object()) return Wrong(where, "an object", json);
  if (auto err = Text(json, "Name", where + ".name", out.Name)) return err;
  if (auto err = Text(json, "IllegalSoftwareName", where + ".illegalSoftwareName", out.IllegalSoftwareName)) {
    return err;
  }
  return Text(json, "Concurrence", where + ".concurrence", out.Concurrence);
}

Error Query(const Json& json, Qdist& out) {
  if (const Json* rows = Member(json, "Rows"); rows && !rows->is_null()) {
    if (!rows->is_array()) return Wrong("queryDiskIllegalSoftware.rows", "an array", *rows);
    out.Rows.resize(rows->size());
    for (size_t i = 0; i < out.Rows.size(); ++i) {
      const std::string where = "queryDiskIllegalSoftware.rows[" + std::to_string(i) + "]";
      if (auto err = Row((*rows)[i], where, out.Rows[i])) return err;
    }
  }
  if (const Json* results = Member(json, "Results"); results && !results->is_null()) {
    if (!results->is_number_unsigned()) {
      return Wrong("queryDiskIllegalSoftware.results", "an unsigned integer", *results);
    }
    out.Results = results->get<uint64_t>();
  }
  return {};
}

Error Reply(const Json& json, BlackList& out) {
  if (json.is_null()) return {};
  if (!json.is_object()) return Wrong("reply", "an object", json);
  if (const Json* v = Member(json, "QueryDiskIllegalSoftware"); v && !v->is_null()) {
    if (!v->is_object()) return Wrong("queryDiskIllegalSoftware", "an object", *v);
    if (auto err = Query(*v, out.QueryDiskIllegalSoftware)) return err;
  }
  if (const Json* v = Member(json, "Success"); v && !v->is_null()) {
    if (!v->is_boolean()) return Wrong("success", "a boolean", *v);
    out.Success = v->get<bool>();
  }
  return {};
}

}  // namespace

Error DecodeBlackList(std::string_view json, BlackList& out) {
  Json parsed;
  try {
    parsed = Json::parse(json);
  } catch (const Json::parse_error& e) {
    // The library's text starts with its own tag ("[json.exception.parse_error.101] ").
    std::string_view what = e.what();
    if (const auto tag_end = what.find("] "); what.starts_with("[json.exception") && tag_end != what.npos) {
      what.remove_prefix(tag_end + 2);
    }
    return Error("blacklist JSON: " + std::string(what));
  }
  BlackList decoded;
  if (auto err = Reply(parsed, decoded)) return err;
  out = std::move(decoded);
  return {};
}

}  // namespace vorq::config
