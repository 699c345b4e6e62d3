// Just enough GraphQL to read the agent's report: one mutation field with string
// arguments and a selection of plain fields.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorq::testkit::org {

struct Mutation {
  std::string field;                        // the mutation field's name
  std::map<std::string, std::string> args;  // string arguments, escapes decoded
  std::vector<std::string> selection;       // the selected field names
};

// Parses `mutation { field(name: "text", ...) { a b } }` (commas and white space free
// between tokens, as GraphQL has them). Anything else, a repeated argument included,
// gives nothing and the reason in `error`.
std::optional<Mutation> ParseMutation(std::string_view body, std::string& error);

}  // namespace vorq::testkit::org
