#include "lib/flags/flags.h"

#include <gtest/gtest.h>

namespace vorq::flags {
namespace {

struct Parsed {
  ParseResult result;
  std::string error, config, service;
  bool version = false, help = false;
  std::vector<std::string> rest;
};

// A new FlagSet for each call keeps values from one case out of the next.
Parsed ParseArgs(const std::vector<std::string>& args) {
  FlagSet set("vorq");
  auto& config = set.String("config", "", "Config path.");
  auto& service = set.String("service", "", "Control the system service.");
  auto& version = set.Bool("version", false, "Print version");
  auto& help = set.Bool("help", false, "Print command line usage");
  // Braced initialisers are evaluated left to right, so Parse has run before the error, the option
  // values and the remaining arguments are copied. Moving it later in the list would capture
  // defaults.
  Parsed p{set.Parse(args), set.error(), config, service, version, help, set.Args()};
  return p;
}

TEST(FlagSet, Syntax) {
  using R = ParseResult;
  struct Case {
    std::vector<std::string> args;
    R result;
    std::string config, service;
    bool version, help;
    std::string error;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, R::kOk, "", "", false, false, "", {}},
      {{"-config", "/opt/v", "-service=run"}, R::kOk, "/opt/v", "run", false, false, "", {}},
      {{"--config=/x", "--version"}, R::kOk, "/x", "", true, false, "", {}},
      {{"-version=false", "-help=T"}, R::kOk, "", "", false, true, "", {}},
      {{"-version", "true"}, R::kOk, "", "", true, false, "", {"true"}},  // booleans never take the next word
      {{"stop", "-version"}, R::kOk, "", "", false, false, "", {"stop", "-version"}},
      {{"-config", "a", "--", "-version"}, R::kOk, "a", "", false, false, "", {"-version"}},
      {{"-config=", "-"}, R::kOk, "", "", false, false, "", {"-"}},
      {{"-h"}, R::kHelp, "", "", false, false, "", {}},
      {{"-bogus"}, R::kError, "", "", false, false, "flag provided but not defined: -bogus", {}},
      {{"-version=yes"},
       R::kError,
       "",
       "",
       false,
       false,
       "invalid boolean value \"yes\" for -version: parse error",
       {}},
      {{"-config"}, R::kError, "", "", false, false, "flag needs an argument: -config", {}},
      {{"---x"}, R::kError, "", "", false, false, "bad flag syntax: ---x", {}},
  };
  for (const auto& c : cases) {
    Parsed p = ParseArgs(c.args);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(p.result, c.result) << what;
    EXPECT_EQ(p.error, c.error) << what;
    if (c.result != R::kOk) continue;
    EXPECT_EQ(p.config, c.config) << what;
    EXPECT_EQ(p.service, c.service) << what;
    EXPECT_EQ(p.version, c.version) << what;
    EXPECT_EQ(p.help, c.help) << what;
    EXPECT_EQ(p.rest, c.rest) << what;
  }
}

// Options are registered out of name order on purpose of the check: the map sorts them, so config
// comes first. Empty and false defaults print no default note, and only text options show the word
// "string".
TEST(FlagSet, UsageText) {
  FlagSet set("./vorq");
  set.String("service", "", "Control the system service.");
  set.Bool("version", false, "Print version");
  set.String("config", "", "Config path.");
  set.Bool("help", false, "Print command line usage");
  EXPECT_EQ(set.Usage(),
            "Usage of ./vorq:\n"
            "  -config string\n    \tConfig path.\n"
            "  -help\n    \tPrint command line usage\n"
            "  -service string\n    \tControl the system service.\n"
            "  -version\n    \tPrint version\n");
}

}  // namespace
}  // namespace vorq::flags
