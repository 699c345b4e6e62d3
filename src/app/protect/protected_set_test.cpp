#include "src/app/protect/protected_set.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lib/base/unique_fd.h"
#include "src/app/protect/mapped_paths.h"
#include "testkit/agent/log_capture.h"
#include "testkit/base/temp_dir.h"
#include "testkit/base/test_mount.h"
#include "testkit/base/wait_for.h"

namespace vorq::app {
namespace {

namespace fs = std::filesystem;
using testkit::WriteFile;

// Why `path` is protected, asked as removal asks: its directory open, its own identity
// as the walk saw it.
std::string WhyOf(ProtectedSet& set, const std::string& path) {
  const UniqueFd dir(::open(fs::path(path).parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat status;
  if (!dir || ::lstat(path.c_str(), &status) != 0) return "(missing: " + path + ")";
  return set.Why(dir.get(), EntryId::Of(status));
}

void Make(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "x";
}

// A system laid out below sys/ as a merged-/usr Debian: /bin, /lib and /lib64 are links
// into /usr, and dpkg lists the paths by their old names.
class ProtectedSetTest : public testing::Test {
 protected:
  ProtectedSetTest() {
    for (const char* file :
         {"usr/bin/bash", "usr/bin/tool", "usr/bin/tool.distrib", "usr/bin/vim", "usr/lib/libc.so.6", "usr/lib64/ld.so",
          "etc/passwd", "boot/vmlinuz", "boot/grub/grub.cfg", "opt/app/tool", "home/u/own"}) {
      Make(sys_ + "/" + file);
    }
    fs::create_directory_symlink("usr/bin", sys_ + "/bin");
    fs::create_directory_symlink("usr/lib", sys_ + "/lib");
    fs::create_directory_symlink("usr/lib64", sys_ + "/lib64");
    fs::create_hard_link(sys_ + "/usr/bin/bash", sys_ + "/home/u/bash-link");
    fs::create_directories(sys_ + "/etc/alternatives");
    fs::create_symlink("../../usr/bin/vim", sys_ + "/etc/alternatives/editor");

    const std::string dpkg = sys_ + "/var/lib/dpkg";
    fs::create_directories(dpkg + "/info");
    WriteFile(dpkg + "/status",
              "Package: bash\nStatus: install ok installed\nEssential: yes\nArchitecture: amd64\n"
              "Pre-Depends: libc6 (>= 2.36)\n\n"
              "Package: libc6\nStatus: install ok installed\nPriority: optional\nArchitecture: amd64\n"
              "Multi-Arch: same\n\n"
              "Package: extra\nStatus: install ok installed\nPriority: optional\nArchitecture: amd64\n"
              "Depends: bash\n");
    WriteFile(dpkg + "/info/bash.list", "/.\n/bin\n/bin/bash\n/usr/bin/tool\n");
    WriteFile(dpkg + "/info/libc6:amd64.list", "/lib/libc.so.6\n/lib64\n/lib64/ld.so\n");
    WriteFile(dpkg + "/info/extra.list", "/opt/app/tool\n");
    // Another package's /usr/bin/tool diverted: bash's own lies at the diverted name.
    WriteFile(dpkg + "/diversions", "/usr/bin/tool\n/usr/bin/tool.distrib\nother\n");

    Make(dir_ / "mapped/libinit.so");
    Make(dir_ / "mapped/lib own.so");
    Make(dir_ / "etc/vorq.conf");
    Make(dir_ / "share/vorq.conf");
    WriteFile(init_maps_, "7f00-7f01 r-xp 00000000 08:01 1234   " + (dir_ / "mapped/libinit.so") +
                              "\n7f01-7f02 rw-p 00000000 00:00 0 [heap]\n");
    WriteFile(own_maps_, "7f00-7f01 r-xp 00000000 08:01 99 " + (dir_ / "mapped/lib own.so") + " (deleted)\n");
    Make(dir_ / "home/db/info.db");
    Make(dir_ / "keep/a/b/c");
  }

  ProtectSystem System() const {
    ProtectSystem system;
    system.root = sys_;
    system.init_maps = init_maps_;
    system.own_maps = own_maps_;
    return system;
  }
  AgentPlaces Agent() const {
    AgentPlaces agent;
    agent.home = dir_ / "home";
    agent.protect = {dir_ / "keep"};
    agent.settings_files = {dir_ / "etc/vorq.conf", dir_ / "share/vorq.conf"};
    return agent;
  }

  testkit::TempDir dir_{"protect"};
  std::string sys_ = dir_ / "sys";
  std::string init_maps_ = dir_ / "init-maps";
  std::string own_maps_ = dir_ / "own-maps";
  ProtectNotices notices_;
};

TEST_F(ProtectedSetTest, FindingsAgainstTheSet) {
  ProtectedSet set = ProtectedSet::Read(System(), Agent(), notices_);
  EXPECT_EQ(set.problem(), "");
  EXPECT_EQ(set.packages(), 2u);  // bash and what it needs, not what needs bash
  const std::string bash = "file of the essential package bash";
  const std::string libc = "file of the package libc6, which the essential package bash needs";
  const std::pair<std::string, std::string> cases[] = {
      {sys_ + "/usr/bin/bash", bash},          // listed as /bin/bash
      {sys_ + "/home/u/bash-link", bash},      // the same file by another name
      {sys_ + "/usr/bin/tool.distrib", bash},  // where the diversion put it
      {sys_ + "/usr/lib/libc.so.6", libc},     // from PKG:ARCH.list
      {sys_ + "/lib64", libc},                 // the link itself
      {sys_ + "/usr/lib64/ld.so", libc},       // through the link
      {sys_ + "/etc/passwd", "a file the system needs"},
      {sys_ + "/usr/bin/vim", "what /etc/alternatives/editor leads to"},
      {sys_ + "/etc/alternatives/editor", "below /etc/alternatives"},
      {sys_ + "/boot", "the directory /boot"},
      {sys_ + "/boot/vmlinuz", "below /boot"},
      {sys_ + "//boot/grub/grub.cfg", "below /boot"},  // a directory further down, by any name
      {dir_ / "mapped/libinit.so", "mapped by process 1"},
      {dir_ / "mapped/lib own.so", "mapped by the agent"},
      {dir_ / "home/db/info.db", "in the agent's home " + (dir_ / "home")},
      {dir_ / "etc/vorq.conf", "the agent's settings file " + (dir_ / "etc/vorq.conf")},
      {dir_ / "share/vorq.conf", "the agent's settings file " + (dir_ / "share/vorq.conf")},
      {dir_ / "keep/a/b/c", "in the protect setting: below " + (dir_ / "keep")},
      {dir_ / "keep", "in the protect setting: " + (dir_ / "keep")},
      {sys_ + "/opt/app/tool", ""},  // a package nothing essential needs
      {sys_ + "/home/u/own", ""},
      {dir_ / "init-maps", ""},
  };
  for (const auto& [path, why] : cases) EXPECT_EQ(WhyOf(set, path), why) << path;
}

TEST_F(ProtectedSetTest, WhatIsMissingIsSaidOnceAndTheRestHolds) {
  testkit::LogCapture log;
  fs::remove_all(sys_ + "/var/lib/dpkg");
  fs::remove(init_maps_);
  for (int scan = 0; scan < 2; ++scan) {
    ProtectedSet set = ProtectedSet::Read(System(), Agent(), notices_);
    EXPECT_EQ(set.problem(), "");
    EXPECT_EQ(WhyOf(set, sys_ + "/usr/bin/bash"), "");
    EXPECT_EQ(WhyOf(set, sys_ + "/boot/vmlinuz"), "below /boot");
    EXPECT_EQ(WhyOf(set, dir_ / "mapped/lib own.so"), "mapped by the agent");
  }
  EXPECT_EQ(log.CountPrefix(log::Level::Debug, "no /var/lib/dpkg/status: a system without dpkg"), 1) << log.Text();
  EXPECT_EQ(log.Count(log::Level::Warning, "read " + init_maps_ +
                                               ": No such file or directory; only the files the agent maps itself "
                                               "are protected as mapped, not those of process 1"),
            1)
      << log.Text();
}

TEST_F(ProtectedSetTest, DpkgThatCannotBeReadLeavesTheSetIncomplete) {
  fs::remove(sys_ + "/var/lib/dpkg/info/bash.list");
  fs::create_directory(sys_ + "/var/lib/dpkg/info/bash.list");
  ProtectedSet set = ProtectedSet::Read(System(), Agent(), notices_);
  EXPECT_EQ(set.problem(), "read " + sys_ + "/var/lib/dpkg/info/bash.list: Is a directory");
  EXPECT_EQ(WhyOf(set, sys_ + "/usr/lib/libc.so.6"),
            "file of the package libc6, which the essential package bash needs");
}

// This machine's own set: the C library is in it, a file of a scratch tree is not.
// Process 1's maps refused is how a sandboxed service lives; any other failure to read them
// is not "nothing mapped".
TEST_F(ProtectedSetTest, MapsOfProcessOneThatFailOtherwiseLeaveTheSetIncomplete) {
  fs::remove(init_maps_);
  fs::create_directory(init_maps_);
  EXPECT_EQ(ProtectedSet::Read(System(), Agent(), notices_).problem(), "read " + init_maps_ + ": Is a directory");
}

// A place in the set with a mount on it whose server no longer answers (an NFS /home):
// the set is read from what the kernel holds, without asking the server. (Should it wait
// all the same, ending the server lets it go on.)
TEST_F(ProtectedSetTest, AMountWhoseServerNeverAnswersHoldsNothingUp) {
  const std::string mounted = dir_ / "silent";
  fs::create_directory(mounted);
  testkit::SilentFuse fuse;
  fuse.Mount(mounted);
  AgentPlaces agent = Agent();
  agent.protect.push_back(mounted);
  std::atomic<bool> done = false;
  std::string problem;
  std::thread read([&] {
    problem = ProtectedSet::Read(System(), agent, notices_).problem();
    done = true;
  });
  const bool finished = testkit::WaitFor([&] { return done.load(); }, std::chrono::seconds(20));
  fuse.Stop();
  read.join();
  if (fuse.error()) GTEST_SKIP() << "cannot mount FUSE here: " << std::strerror(fuse.error());
  EXPECT_TRUE(finished) << "reading the set waited for the server";
  EXPECT_EQ(problem, "");
}

TEST(ProtectedSetOfThisMachine, HoldsTheCLibrary) {
  ProtectNotices notices;
  ProtectedSet set = ProtectedSet::Read(ProtectSystem(), AgentPlaces(), notices);
  EXPECT_EQ(set.problem(), "");
  std::string libc;
  for (const std::string& path : MappedPaths(testkit::ReadFile("/proc/self/maps"))) {
    if (path.find("/libc.so") != path.npos) libc = path;
  }
  ASSERT_NE(libc, "");
  const std::string why = WhyOf(set, libc);
  EXPECT_NE(why, "") << libc;
  if (fs::exists("/var/lib/dpkg/status")) {
    EXPECT_TRUE(why.starts_with("file of the package libc6")) << why;
  }
  testkit::TempDir scratch("protect_scratch");
  Make(scratch / "libc.so.6");
  EXPECT_EQ(WhyOf(set, scratch / "libc.so.6"), "");
}

}  // namespace
}  // namespace vorq::app
