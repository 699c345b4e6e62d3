/*
 * Matches command-line words against registered options and writes the values into storage that
 * callers already hold by reference. String and Bool create the entries, so they must run before
 * Parse, which reports an unregistered name as an error. Parse calls ParseOne repeatedly; both
 * share one index, and a false return ends the loop while the result tells a normal end from help
 * or an error. Usage reads the same entries but prints the registered defaults, not the parsed
 * values.
 */
#include "lib/flags/flags.h"

#include "lib/base/format.h"

namespace vorq::flags {
namespace {

// A text outside both lists, such as "yes" or an empty one, returns false and leaves *out
// untouched.
bool ParseBool(const std::string& text, bool* out) {
  static const char* const kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : kTrue) {
    if (text == t) return *out = true, true;
  }
  for (const char* f : kFalse) {
    if (text == f) return *out = false, true;
  }
  return false;
}

}  // namespace

std::string& FlagSet::String(const std::string& name, std::string default_value, std::string usage) {
  // Map nodes do not move when others are inserted, which keeps references handed out earlier
  // valid.
  Flag& f = flags_[name];
  f.is_bool = false;
  f.text = default_value;
  f.default_text = std::move(default_value);
  f.usage = std::move(usage);
  return f.text;
}

bool& FlagSet::Bool(const std::string& name, bool default_value, std::string usage) {
  Flag& f = flags_[name];
  f.is_bool = true;
  f.flag = default_value;
  // An empty default text makes Usage leave out the default note.
  f.default_text = default_value ? "true" : "";
  f.usage = std::move(usage);
  return f.flag;
}

ParseResult FlagSet::Parse(const std::vector<std::string>& args) {
  ParseResult result = ParseResult::kOk;
  size_t i = 0;
  while (i < args.size() && ParseOne(args, i, result)) {
  }
  if (result == ParseResult::kOk) rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return result;
}

bool FlagSet::ParseOne(const std::vector<std::string>& args, size_t& i, ParseResult& result) {
  const std::string& arg = args[i];
  if (arg.size() < 2 || arg[0] != '-') return false;
  size_t dashes = 1;
  if (arg[1] == '-') {
    dashes = 2;
    if (arg.size() == 2) {  // "--" ends the options and is consumed
      ++i;
      return false;
    }
  }
  std::string name = arg.substr(dashes);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    error_ = "bad flag syntax: " + arg;
    result = ParseResult::kError;
    return false;
  }
  // Step past the option first, so that i already points at a possible separate value.
  ++i;
  bool has_value = false;
  std::string value;
  // Only the first '=' splits: "-a=b=c" gives name "a" and value "b=c".
  if (auto eq = name.find('='); eq != std::string::npos) {
    value = name.substr(eq + 1);
    name.resize(eq);
    has_value = true;
  }
  auto it = flags_.find(name);
  if (it == flags_.end()) {
    if (name == "help" || name == "h") {
      result = ParseResult::kHelp;
    } else {
      error_ = "flag provided but not defined: -" + name;
      result = ParseResult::kError;
    }
    return false;
  }
  Flag& flag = it->second;
  if (flag.is_bool) {
    if (!has_value) {
      flag.flag = true;
    } else if (!ParseBool(value, &flag.flag)) {
      error_ = format::Sprintf("invalid boolean value %q for -%s: parse error", value, name);
      result = ParseResult::kError;
      return false;
    }
    return true;
  }
  if (!has_value) {
    if (i >= args.size()) {
      error_ = "flag needs an argument: -" + name;
      result = ParseResult::kError;
      return false;
    }
    // The next word is taken even if it starts with a dash: "-config -version" sets config to
    // "-version".
    value = args[i++];
  }
  flag.text = value;
  return true;
}

std::string FlagSet::Usage() const {
  std::string out = "Usage of " + program_ + ":\n";
  for (const auto& [name, flag] : flags_) {
    out += "  -" + name;
    if (!flag.is_bool) out += " string";
    out += "\n    \t" + flag.usage;
    if (!flag.default_text.empty()) {
      out += flag.is_bool ? " (default true)" : format::Sprintf(" (default %q)", flag.default_text);
    }
    out += "\n";
  }
  return out;
}

}  // namespace vorq::flags
