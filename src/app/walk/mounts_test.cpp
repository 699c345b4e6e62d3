#include "src/app/walk/mounts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "src/app/walk/walk.h"
#include "testkit/agent/blacklist.h"
#include "testkit/agent/fake_tree.h"
#include "testkit/agent/temp_tree.h"
#include "testkit/base/test_mount.h"
#include "testkit/base/wait_for.h"

namespace vorq::app {
namespace {

using testkit::BlackListOf;
using testkit::FakeTree;
using testkit::RealWalkSystemMatching;
using testkit::SilentFuse;
using testkit::TempTree;
using testkit::TestMount;

using Rows = ResultMap::Rows;

// A sandbox's table as the kernel wrote it: the root mount is listed after the mounts on it.
constexpr std::string_view kSandbox =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
    "23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=12332860k,mode=755\n"
    "26 23 0:24 / /dev/pts rw,relatime - devpts devpts rw,mode=600\n"
    "27 1 254:0 / / rw,relatime shared:1 master:2 - ext4 /dev/vda rw,discard\n"
    "29 26 0:26 / /dev/pts rw,relatime - devpts devpts rw,mode=600\n"
    "41 22 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

TEST(ParseMountInfo, FieldsEscapesAndBadLines) {
  const std::vector<Mount> mounts = ParseMountInfo(
      "27 1 254:0 / / rw,relatime shared:1 master:2 - ext4 /dev/vda rw\n"
      "90 27 0:50 /export /mnt/my\\040share\\134x rw - nfs4 srv:/export rw,vers=4.2\n"
      "91 27 0:51 / /media/usb\\0401 rw - fuseblk /dev/sdb1 rw\n"
      "\n"
      "x 27 0:52 / /bad-id rw - tmpfs tmpfs rw\n"
      "93 27 0:53 / /no-dash rw tmpfs tmpfs rw\n"
      "94 27 0:54 / relative rw - tmpfs tmpfs rw\n"
      "95 27 0:55 / /dash-last rw -\n"
      "96 27 0:56 / /trailing\\04 rw - tmpfs tmpfs rw");
  EXPECT_EQ(mounts, (std::vector<Mount>{{27, 1, "/", "ext4", "254:0", "/"},
                                        {90, 27, "/mnt/my share\\x", "nfs4", "0:50", "/export"},
                                        {91, 27, "/media/usb 1", "fuseblk", "0:51", "/"},
                                        {96, 27, "/trailing\\04", "tmpfs", "0:56", "/"}}));
}

TEST(PassOverReason, KernelRemoteAndEverythingElse) {
  const std::string remote = ", network or FUSE: VORQ_SCAN_REMOTE is not set";
  struct Case {
    const char* type;
    std::string by_default;
    std::string with_remote;
  } cases[] = {
      {"proc", "proc", "proc"},
      {"sysfs", "sysfs", "sysfs"},
      {"autofs", "autofs", "autofs"},
      {"fusectl", "fusectl", "fusectl"},
      {"nfs4", "nfs4" + remote, ""},
      {"cifs", "cifs" + remote, ""},
      {"fuse", "fuse" + remote, ""},
      {"fuse.sshfs", "fuse.sshfs" + remote, ""},
      {"fuseblk", "", ""},
      {"ext4", "", ""},
      {"tmpfs", "", ""},
      {"overlay", "", ""},
      {"procfs", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PassOverReason(c.type, false), c.by_default) << c.type;
    EXPECT_EQ(PassOverReason(c.type, true), c.with_remote) << c.type;
  }
}

// The walk paths among `dirs` that the rules pass over.
std::vector<std::string> PassedOver(MountRules rules, const std::vector<std::string>& dirs) {
  std::vector<std::string> out;
  for (const std::string& dir : dirs) {
    if (rules.PassOver(dir)) out.push_back(dir);
  }
  return out;
}

TEST(MountRules, WhichMountPointsArePassedOver) {
  const std::vector<Mount> sandbox = ParseMountInfo(kSandbox);
  const std::vector<std::string> top = {"/proc", "/sys", "/dev", "/dev/pts", "/sys/fs/cgroup/unified", "/", "/etc"};
  EXPECT_EQ(PassedOver(MountRules(sandbox, "/", "/", false), top),
            (std::vector<std::string>{"/proc", "/sys", "/dev", "/dev/pts", "/sys/fs/cgroup/unified"}));
  // A root below "/": only what lies strictly below it, named from the root as given.
  EXPECT_EQ(PassedOver(MountRules(sandbox, "/d", "/dev", false), {"/dev", "/d", "/d/pts", "/dev/pts"}),
            std::vector<std::string>{"/d/pts"});
  EXPECT_TRUE(PassedOver(MountRules(sandbox, "/sys", "/sys", false), {"/sys", "/sys/fs"}).empty());
  EXPECT_TRUE(PassedOver(MountRules(sandbox, "/de", "/de", false), {"/de/v", "/dev", "/de/pts"}).empty());

  struct Case {
    const char* what;
    const char* table;
    std::vector<std::string> want;  // among /srv/a, /srv/a/b, /srv/c
    bool walk_remote = false;
  } cases[] = {
      {"stacked: the last one counts, walked",
       "1 0 8:1 / / rw - ext4 d rw\n2 1 0:1 / /srv/a rw - proc p rw\n3 2 8:2 / /srv/a rw - ext4 d rw\n",
       {}},
      {"stacked: the last one counts, passed over",
       "1 0 8:1 / / rw - ext4 d rw\n2 1 8:2 / /srv/a rw - ext4 d rw\n3 2 0:1 / /srv/a rw - nfs s rw\n",
       {"/srv/a"}},
      {"hidden under a later mount above it",
       "1 0 8:1 / / rw - ext4 d rw\n2 1 0:1 / /srv/a/b rw - proc p rw\n3 1 0:2 / /srv/a rw - tmpfs t rw\n",
       {}},
      {"a later mount it lies on does not hide it",
       "2 3 0:1 / /srv/a/b rw - proc p rw\n3 4 0:2 / /srv/a rw - tmpfs t rw\n4 0 8:1 / / rw - ext4 d rw\n",
       {"/srv/a/b"}},
      {"on a remote mount that is passed over",
       "1 0 8:1 / / rw - ext4 d rw\n2 1 0:1 / /srv/a rw - fuse.sshfs s rw\n"
       "3 2 0:2 / /srv/a/b rw - sysfs s rw\n",
       {"/srv/a", "/srv/a/b"}},
      {"remote walked when asked",
       "1 0 8:1 / / rw - ext4 d rw\n2 1 0:1 / /srv/a rw - cifs s rw\n"
       "3 1 0:2 / /srv/c rw - debugfs s rw\n",
       {"/srv/c"},
       true},
      {"parents that loop end the search",
       "2 3 0:1 / /srv/a rw - proc p rw\n3 2 0:2 / /srv/b rw - tmpfs t rw\n"
       "4 3 8:1 / / rw - ext4 d rw\n",
       {}},
  };
  for (const Case& c : cases) {
    const MountRules rules(ParseMountInfo(c.table), "/srv", "/srv", c.walk_remote);
    EXPECT_EQ(PassedOver(rules, {"/srv/a", "/srv/a/b", "/srv/c"}), c.want) << c.what;
  }
}

TEST(MountRules, SummaryNamesWhatWasPassedOverInWalkOrder) {
  MountRules rules(ParseMountInfo("1 0 8:1 / / rw - ext4 d rw\n2 1 0:1 / /x/p rw - proc p rw\n"
                                  "3 1 0:2 / /x/my\\040n rw - nfs4 s rw\n4 1 0:3 / /x/s rw - sysfs s rw\n"),
                   "/x", "/x", false);
  EXPECT_EQ(rules.Summary(), "");
  EXPECT_TRUE(rules.PassOver("/x/my n"));
  EXPECT_FALSE(rules.PassOver("/x/q"));
  EXPECT_TRUE(rules.PassOver("/x/p"));
  EXPECT_EQ(rules.Summary(),
            "mount points passed over: /x/my n (nfs4, network or FUSE: VORQ_SCAN_REMOTE is not set), /x/p (proc)");
  EXPECT_EQ(MountRules().Summary(), "");
  EXPECT_FALSE(MountRules().PassOver("/proc"));
}

// The rows that show whether the mount point "d/m" was walked: inside it lies "d/m/inside".
const std::vector<config::QdistRow> kMountRows = {{"point", "d/m", ""}, {"inside", "inside", ""}, {"self", "self", ""}};

TEST(WalkDir, MountPointFromTheTableIsMatchedButNotEntered) {
  TempTree tree;
  tree.Make("d/m/inside");
  tree.Make("d/n/inside");
  const std::string root = tree.root();
  const std::string table = "1 0 8:1 / / rw - ext4 d rw\n2 1 0:1 / /real/d/m rw - proc p rw\n";
  WalkSystem system = RealWalkSystemMatching(kMountRows);
  system.pause = [](const std::string&) {};
  system.mounts = [&](const std::string& path, bool) {
    return MountRules(ParseMountInfo(table), path, "/real", false);
  };
  for (const bool full : {false, true}) {
    testing::internal::CaptureStderr();
    ResultMap map;
    walkDir(0, map, root, root, 0, full, system);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(map.rows(), (Rows{{"point", {root + "/d/m"}}, {"inside", {root + "/d/n/inside"}}, {"self", {}}}));
    EXPECT_NE(log.find("level=info msg=\"mount points passed over: " + root + "/d/m (proc)\""), std::string::npos)
        << log;
  }
}

// A file system mounted on /d/m while the walk lists /d, after it read the table: the
// walk learns of it before it opens /d/m, from the open that refuses to cross into it
// (whether or not the table's generation moves), or where the system cannot refuse that,
// from the generation.
TEST(WalkDir, FileSystemMountedDuringTheWalkIsRecognisedBeforeItIsOpened) {
  const std::string kPassedOver = "mount points passed over: /d/m (fuse.sshfs, network or FUSE: ";
  const Rows passed_over = {{"point", {"/d/m"}}, {"inside", {"/d/n/inside"}}};
  const Rows walked = {{"point", {"/d/m"}}, {"inside", {"/d/m/inside", "/d/n/inside"}}};
  struct Case {
    const char* what;
    const char* type;
    bool refuses_crossings;
    bool generation_moves;
    bool scan_remote;
    Rows want;
    std::vector<std::string> opened_across;  // as a mount point, which it then is
    bool table_unreadable = false;           // when the walk reads it again
  } cases[] = {
      {"FUSE, refused by the open", "fuse.sshfs", true, false, false, passed_over, {}},
      {"FUSE, refused by the open, generation moved", "fuse.sshfs", true, true, false, passed_over, {}},
      {"FUSE, where the open cannot refuse", "fuse.sshfs", false, true, false, passed_over, {}},
      {"FUSE with scan_remote", "fuse.sshfs", true, false, true, walked, {"/d/m"}},
      {"tmpfs, walked as a mount point", "tmpfs", true, false, false, walked, {"/d/m"}},
      {"tmpfs, where the open cannot refuse", "tmpfs", false, true, false, walked, {"/d/m"}},
      // Not "nothing is mounted": the directory stays unwalked, whatever is on it.
      {"tmpfs, the table unreadable then", "tmpfs", true, false, false, passed_over, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTree tree;
    tree.Add("/", "d", true);
    tree.Add("/d", "m", true);
    tree.Add("/d/m", "inside", false);
    tree.Add("/d", "n", true);
    tree.Add("/d/n", "inside", false);
    tree.UseBlackList(BlackListOf({{"point", "d/m", ""}, {"inside", "inside", ""}}));
    if (!c.refuses_crossings) tree.CannotRefuseCrossings();
    std::string table = "1 0 8:1 / / rw - ext4 d rw\n";
    uint64_t generation = 7;
    int reads = 0;
    tree.At("/d", [&] {
      table += "2 1 0:9 / /d/m rw - " + std::string(c.type) + " s rw\n";
      generation += c.generation_moves;
      tree.MountOn("/d/m");
    });
    WalkSystem system = tree.System();
    system.mounts = [&](const std::string& path, bool scan_remote) {
      ++reads;
      if (reads > 1 && c.table_unreadable) return MountRules();
      return MountRules(ParseMountInfo(table), path, "/", scan_remote);
    };
    system.mount_generation = [&] { return generation; };
    system.scan_remote = c.scan_remote;
    testing::internal::CaptureStderr();
    ResultMap map;
    WalkProgress progress;
    Error broken_off;
    walkDir(0, map, "/", "/", 0, false, system, broken_off, progress);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(map.rows(), c.want);
    EXPECT_EQ(tree.opened_across(), c.opened_across);
    EXPECT_EQ(reads, 2);  // once at the start, once when the walk met the mount
    const bool passed = c.want == passed_over && !c.table_unreadable;
    EXPECT_EQ(progress.counts().mount_points, passed ? 1u : 0u);
    EXPECT_EQ(log.find(kPassedOver) != std::string::npos, passed) << log;
    EXPECT_EQ(log.find("directory left unwalked, a file system was mounted on it and the mount table cannot be "
                       "read: /d/m") != std::string::npos,
              c.table_unreadable)
        << log;
  }
}

// What the watch on mounts is for: a FUSE server that never answers, mounted on d/x.exe
// while the walk lists d. Opening that directory, or reading its status to file it as a
// finding, would hold the walk for ever; the walk passes it over and files it without
// asking the server. (Should it wait all the same, ending the server lets it go on.)
TEST(WalkDir, SilentFuseServerMountedDuringTheWalkHoldsNothingUp) {
  TempTree tree;
  tree.Make("d/x.exe/inside");
  tree.Make("d/n/inside");
  const std::string root = tree.root();
  SilentFuse fuse;
  WalkSystem system = RealWalkSystemMatching({{"exe", ".exe", ""}, {"inside", "inside", ""}});
  system.list = [&](int at, const std::string& name, const std::string& path, ListMode mode) {
    if (path == root + "/d") fuse.Mount(root + "/d/x.exe");
    return RealWalkSystem().list(at, name, path, mode);
  };
  ResultMap map;
  std::atomic<bool> done = false;
  std::thread walk([&] {
    walkDir(0, map, root, root, 0, false, system);
    done = true;
  });
  const bool finished = testkit::WaitFor([&] { return done.load(); }, std::chrono::seconds(20));
  fuse.Stop();
  walk.join();
  if (fuse.error()) GTEST_SKIP() << "cannot mount FUSE here: " << std::strerror(fuse.error());
  EXPECT_TRUE(finished) << "the walk waited for the server";
  EXPECT_EQ(map.rows(), (Rows{{"exe", {root + "/d/x.exe"}}, {"inside", {root + "/d/n/inside"}}}));
}

// A listing asked to stay on its parent's file system refuses a mount point at once,
// without a line in the log; where the kernel cannot tell (no openat2), it lists it and
// says so.
TEST(ListDir, ListingOnTheSameMountRefusesAMountPoint) {
  TempTree tree;
  tree.Make("m/under");
  tree.Make("plain/f");
  const TestMount tmpfs("tmpfs", tree.root() + "/m", "tmpfs", 0);
  if (tmpfs.error()) GTEST_SKIP() << "cannot mount tmpfs here (needs root with CAP_SYS_ADMIN)";
  const int root = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  testing::internal::CaptureStderr();
  Listing mounted = ListDir(root, "m", tree.root() + "/m", ListMode{.same_mount = true});
  Listing plain = ListDir(root, "plain", tree.root() + "/plain", ListMode{.same_mount = true});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "");
  EXPECT_EQ(plain.crossed, false);
  ASSERT_EQ(plain.entries.size(), 1u);
  if (mounted.crossing_unchecked) {
    EXPECT_FALSE(mounted.crossed);
    EXPECT_GE(mounted.fd, 0);
    EXPECT_TRUE(mounted.entries.empty());  // the tmpfs, not what lies under it
  } else {
    EXPECT_TRUE(mounted.crossed);
    EXPECT_EQ(mounted.fd, -1);
    EXPECT_FALSE(plain.crossing_unchecked);
  }
  for (const int fd : {mounted.fd, plain.fd, root}) {
    if (fd >= 0) ::close(fd);
  }
}

// The same with the real system and a real mount: openat2 refuses to cross into it, or
// (under qemu-user, or before Linux 5.6) the watch on the mount table tells of it.
TEST(WalkDir, RealProcMountedDuringTheWalkIsNotWalked) {
  TempTree tree;
  tree.Make("d/m/");
  tree.Make("d/n/inside");
  const std::string root = tree.root();
  std::unique_ptr<TestMount> proc;
  WalkSystem system = RealWalkSystemMatching(kMountRows);
  system.list = [&](int at, const std::string& name, const std::string& path, ListMode mode) {
    if (path == root + "/d") proc = std::make_unique<TestMount>("proc", root + "/d/m", "proc", MS_NOSUID);
    return RealWalkSystem().list(at, name, path, mode);
  };
  testing::internal::CaptureStderr();
  ResultMap map;
  walkDir(0, map, root, root, 0, true, system);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(proc);
  if (proc->error()) GTEST_SKIP() << "cannot mount proc here (needs root with CAP_SYS_ADMIN)";
  EXPECT_EQ(map.rows(), (Rows{{"point", {root + "/d/m"}}, {"inside", {root + "/d/n/inside"}}, {"self", {}}}));
  EXPECT_NE(log.find("level=info msg=\"mount points passed over: " + root + "/d/m (proc)\""), std::string::npos) << log;
}

TEST(WalkDir, RealProcMountIsNotWalked) {
  TempTree tree;
  tree.Make("d/m/");
  tree.Make("d/n/inside");
  const TestMount proc("proc", tree.root() + "/d/m", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC);
  if (proc.error())
    GTEST_SKIP() << "cannot mount proc here (needs root with CAP_SYS_ADMIN): " << std::strerror(proc.error());
  ASSERT_TRUE(std::filesystem::exists(tree.root() + "/d/m/self"));
  // A root given through a link names the mount point otherwise than the mount table does.
  const std::string link = tree.root() + "-link";
  std::filesystem::create_directory_symlink(tree.root(), link);
  const WalkSystem system = RealWalkSystemMatching(kMountRows);
  for (const std::string& root : {tree.root(), link}) {
    testing::internal::CaptureStderr();
    ResultMap map;
    walkDir(0, map, root, root, 0, true, system);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(map.rows(), (Rows{{"point", {root + "/d/m"}}, {"inside", {root + "/d/n/inside"}}, {"self", {}}}));
    EXPECT_NE(log.find("level=info msg=\"mount points passed over: " + root + "/d/m (proc)\""), std::string::npos)
        << log;
  }
}

// A bind mount of a directory below itself is found as a loop whether the walk knows it
// from the mount table, only from the listing (mounted after the table was read), or
// knows no table and checks every directory.
TEST(WalkDir, LoopThroughABindMountIsNotWalked) {
  TempTree tree;
  tree.Make("d/x/inner/loop/");
  tree.Make("d/x/inner/evil");
  const std::string loop = tree.root() + "/d/x/inner/loop";
  const TestMount bind((tree.root() + "/d").c_str(), loop, nullptr, MS_BIND);
  if (bind.error())
    GTEST_SKIP() << "cannot bind mount here (needs root with CAP_SYS_ADMIN): " << std::strerror(bind.error());
  const std::string root = tree.root();
  const std::string real_root = std::filesystem::canonical(root).string();
  const std::string unaware_table = "1 0 8:1 / / rw - ext4 d rw\n";
  struct Case {
    const char* name;
    std::function<MountRules(const std::string&, bool)> mounts;
  } cases[] = {
      {"the mount table names it", MountRules::ForRoot},
      {"only the listing shows it",
       [&](const std::string& path, bool) {
         return MountRules(ParseMountInfo(unaware_table), path, real_root, false);
       }},
      {"no mount table", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalkSystem system = RealWalkSystemMatching({{"evil", "evil", ""}});
    system.mounts = c.mounts;
    testing::internal::CaptureStderr();
    ResultMap map;
    walkDir(0, map, root, root, 0, false, system);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(map.rows(), (Rows{{"evil", {root + "/d/x/inner/evil"}}}));
    EXPECT_NE(log.find("already on the path above it (a loop): " + loop + "\""), std::string::npos) << log;
  }
}

// On a file system that the table shows mounted once, whole, only the root is identified:
// its directories cannot lead back up the path.
TEST(WalkDir, PlainDirectoriesOnATreeAreNotIdentified) {
  TempTree tree;
  for (const char* dir : {"a/b/c/", "a/d/", "e/f/"}) tree.Make(dir);
  const std::string root = tree.root();
  const std::string real_root = std::filesystem::canonical(root).string();
  for (const bool on_tree : {true, false}) {
    SCOPED_TRACE(on_tree ? "ext4, mounted once" : "the same device mounted twice");
    const std::string table =
        on_tree ? "1 0 8:1 / / rw - ext4 d rw\n" : "1 0 8:1 / / rw - ext4 d rw\n2 1 8:1 /srv /mnt rw - ext4 d rw\n";
    WalkSystem system = RealWalkSystemMatching({{"none", "no such name", ""}});
    system.mounts = [&](const std::string& path, bool) {
      return MountRules(ParseMountInfo(table), path, real_root, false);
    };
    int directories_identified = 0;
    system.identify = [&](int at, const std::string& name) {
      directories_identified += name.empty();
      return RealWalkSystem().identify(at, name);
    };
    ResultMap map;
    walkDir(0, map, root, root, 0, false, system);
    EXPECT_EQ(directories_identified, on_tree ? 1 : 7);
  }
}

// A listing may end at a short read only on a file system the table names as one that
// fills its reads, and below a mount point only by what is mounted there.
TEST(WalkDir, ListingsEndAtShortReadsWhereTheTableSaysReadsFill) {
  TempTree tree;
  for (const char* dir : {"a/b/", "m/c/"}) tree.Make(dir);
  const std::string root = tree.root();
  const std::string real_root = std::filesystem::canonical(root).string();
  const WalkSystem matching = RealWalkSystemMatching({{"none", "no such name", ""}});
  struct Case {
    const char* root_type;
    const char* mount_type;                       // mounted at m
    std::map<std::string, bool> short_read_ends;  // by directory below the root; "" the root
  } cases[] = {
      {"ext4", "fuse.sshfs", {{"", true}, {"/a", true}, {"/a/b", true}, {"/m", false}, {"/m/c", false}}},
      {"fuseblk", "xfs", {{"", false}, {"/a", false}, {"/a/b", false}, {"/m", true}, {"/m/c", true}}},
      {"overlay", "tmpfs", {{"", false}, {"/a", false}, {"/a/b", false}, {"/m", true}, {"/m/c", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.root_type) + " with " + c.mount_type);
    const std::string table = "1 0 8:1 / / rw - " + std::string(c.root_type) + " d rw\n2 1 0:9 / " + real_root +
                              "/m rw - " + c.mount_type + " s rw\n";
    WalkSystem system = matching;
    system.mounts = [&](const std::string& path, bool) {
      return MountRules(ParseMountInfo(table), path, real_root, true);
    };
    std::map<std::string, bool> short_read_ends;
    system.list = [&](int at, const std::string& name, const std::string& path, ListMode mode) {
      short_read_ends[path.substr(root.size())] = mode.short_read_ends;
      Listing listing = RealWalkSystem().list(at, name, path, mode);
      // Below the root, only where "." is the directory the parent listed.
      if (mode.short_read_ends && path != root) {
        EXPECT_EQ(mode.self_ino == 0, path == root + "/m") << path;
      }
      return listing;
    };
    ResultMap map;
    walkDir(0, map, root, root, 0, false, system);
    EXPECT_EQ(short_read_ends, c.short_read_ends);
  }
  // Without a table nothing is known of any file system.
  WalkSystem system = matching;
  system.mounts = nullptr;
  system.list = [&](int at, const std::string& name, const std::string& path, ListMode mode) {
    EXPECT_FALSE(mode.short_read_ends) << path;
    return RealWalkSystem().list(at, name, path, mode);
  };
  ResultMap map;
  walkDir(0, map, root, root, 0, false, system);
}

}  // namespace
}  // namespace vorq::app
