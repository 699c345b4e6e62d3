#include "src/app/protect/dpkg_packages.h"

#include <gtest/gtest.h>

#include <map>

namespace vorq::app {
namespace {

// Stanzas as dpkg writes them, with what the closure must follow and what it must not.
constexpr char kStatus[] = R"(Package: bash
Status: install ok installed
Essential: yes
Priority: required
Architecture: amd64
Pre-Depends: libc6 (>= 2.36), libtinfo6 (>= 6)
Depends: base-files (>= 2.1.12), debianutils (>= 5.6-0.1)
Description: GNU Bourne Again SHell
 Bash is an sh-compatible command language interpreter.
 Depends: not-a-field

Package: libc6
Status: install ok unpacked
Priority: optional
Architecture: amd64
Multi-Arch: same
Depends: libgcc-s1

Package: libc6
Status: install ok installed
Priority: optional
Architecture: i386
Multi-Arch: same

Package: libtinfo6
Status: install ok half-configured
Priority: optional
Architecture: amd64

Package: libgcc-s1
Status: install ok installed
Architecture: amd64
Depends: gcc-12-base (= 12.2.0-14),
 libc6:any (>= 2.35)

Package: gcc-12-base
Status: install ok installed
Architecture: amd64

Package: apt
Status: install ok installed
Priority: important
Architecture: amd64
Depends: debconf | debconf-2.0, gpgv | gpgv2

Package: cdebconf
Status: install ok installed
Priority: optional
Architecture: amd64
Provides: debconf-2.0 (= 1.0)

Package: gpgv2
Status: install ok installed
Architecture: amd64

Package: init
Status: install ok installed
Protected: yes
Architecture: amd64

Package: vorq
Status: install ok installed
Priority: optional
Architecture: amd64
Depends: libleveldb1d

Package: libleveldb1d
Status: install ok installed
Architecture: amd64

Package: old-essential
Status: deinstall ok config-files
Essential: yes
Architecture: amd64

Package: debianutils
Status: purge ok not-installed
Architecture: amd64

Package: optional-tool
Status: install ok installed
Priority: optional
Architecture: amd64
Depends: bash
)";

TEST(DpkgPackages, TheClosureOfWhatTheSystemCannotDoWithout) {
  const std::vector<DpkgPackage> packages = ParseDpkgStatus(kStatus);
  ASSERT_EQ(packages.size(), 13u);  // not-installed and config-files are not on the system
  EXPECT_EQ(packages[0].needs, (std::vector<std::string>{"libc6", "libtinfo6", "base-files", "debianutils"}));
  EXPECT_EQ(packages[4].needs, (std::vector<std::string>{"gcc-12-base", "libc6"}));  // a continued field

  std::map<std::string, std::vector<std::string>> why;  // name -> why, one per architecture
  for (const NeededPackage& needed : NeededPackages(packages, "vorq")) {
    why[needed.package->name].push_back(needed.why);
  }
  const std::map<std::string, std::vector<std::string>> want = {
      {"bash", {"the essential package bash"}},
      {"apt", {"the important package apt"}},
      {"init", {"the protected package init"}},
      {"vorq", {"the agent's own package vorq"}},
      {"libc6",
       {"the package libc6, which the essential package bash needs",
        "the package libc6, which the essential package bash needs"}},
      {"libtinfo6", {"the package libtinfo6, which the essential package bash needs"}},
      {"libgcc-s1", {"the package libgcc-s1, which the package libc6 needs"}},
      {"gcc-12-base", {"the package gcc-12-base, which the package libgcc-s1 needs"}},
      // Every alternative, and a virtual name through what provides it.
      {"cdebconf", {"the package cdebconf, which the important package apt needs"}},
      {"gpgv2", {"the package gpgv2, which the important package apt needs"}},
      {"libleveldb1d", {"the package libleveldb1d, which the agent's own package vorq needs"}},
  };
  EXPECT_EQ(why, want);
}

}  // namespace
}  // namespace vorq::app
