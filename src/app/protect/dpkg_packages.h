// The packages a system cannot do without, as dpkg records them: those marked essential,
// required, important or protected, the agent's own, and everything they need to run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorq::app {

// One package of dpkg's status file that is on the system: every state but
// not-installed and config-files (an upgrade leaves packages unpacked or half-configured,
// and their files are there all the same).
struct DpkgPackage {
  std::string name;
  std::string arch;
  // "essential", "required", "important" or "protected" when the package itself is one
  // the system cannot do without; empty otherwise.
  std::string mark;
  // The names that Depends and Pre-Depends give, every alternative, without versions
  // and architecture qualifiers.
  std::vector<std::string> needs;
  std::vector<std::string> provides;  // virtual names, without versions
};

// The packages of dpkg's status text, in its order.
std::vector<DpkgPackage> ParseDpkgStatus(std::string_view status);

// A package of the closure and why it is there.
struct NeededPackage {
  const DpkgPackage* package;
  // "the essential package bash", "the agent's own package vorq", or for a package
  // reached through another one "the package libc6, which the essential package dpkg needs".
  std::string why;
};

// The marked packages of `packages`, the one named `own` (the agent's), and every package
// that they need, directly or not: each alternative of an "a | b", the packages providing
// a virtual name, and each architecture of a name. Marked ones first, then in the order
// they are reached.
std::vector<NeededPackage> NeededPackages(const std::vector<DpkgPackage>& packages, std::string_view own);

}  // namespace vorq::app
