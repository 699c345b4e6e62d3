// Single-dash command-line options: -name, -name=value, -name value (texts only),
// --name alike. Booleans take only -name or -name=<true|false|1|0|t|f|T|F|TRUE|FALSE|True|False>.
// Parsing stops at the first argument that is not an option, or after "--".
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vorq::flags {

enum class ParseResult {
  kOk,
  kHelp,   // -h or --help given but not defined: the caller prints the usage and ends with 0
  kError,  // the message is in error(): the caller prints it and the usage and ends with 2
};

class FlagSet {
 public:
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  // The returned references stay valid for the FlagSet's life.
  std::string& String(const std::string& name, std::string default_value, std::string usage);
  bool& Bool(const std::string& name, bool default_value, std::string usage);

  ParseResult Parse(const std::vector<std::string>& args);
  const std::string& error() const { return error_; }
  // Arguments left after the options.
  const std::vector<std::string>& Args() const { return rest_; }

  // "Usage of <program>:" and one entry per option in name order.
  std::string Usage() const;

 private:
  struct Flag {
    bool is_bool = false;
    std::string text;
    bool flag = false;
    std::string default_text;
    std::string usage;
  };
  // Parses one argument (and maybe the next); false when parsing ends.
  bool ParseOne(const std::vector<std::string>& args, size_t& i, ParseResult& result);

  std::string program_;
  std::map<std::string, Flag> flags_;
  std::string error_;
  std::vector<std::string> rest_;
};

}  // namespace vorq::flags
