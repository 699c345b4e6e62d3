// Removal after the walk on real trees. Each case takes the identity of a finding as the
// walk would, then changes the tree as an attacker could during the upload, then removes.
#include "src/app/removal/remove_finding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "lib/base/format.h"
#include "testkit/agent/log_capture.h"
#include "testkit/agent/temp_tree.h"
#include "testkit/base/test_mount.h"
#include "testkit/base/wait_for.h"

namespace vorq::app {
namespace {

using testkit::TempTree;

namespace fs = std::filesystem;
using Outcome = FindingRemoval::Outcome;

struct Resolver {
  const char* name;
  Openat2Call openat2;
};
void PrintTo(const Resolver& resolver, std::ostream* out) { *out << resolver.name; }

int Openat2Unknown(int, const char*, uint64_t, uint64_t) {
  errno = ENOSYS;
  return -1;
}
int Openat2Forbidden(int, const char*, uint64_t, uint64_t) {
  errno = EPERM;
  return -1;
}

// Both ways of resolving: openat2, and the loop a kernel without it (ENOSYS) or a
// seccomp filter (EPERM) leaves.
const Resolver kResolvers[] = {
    {"openat2", KernelOpenat2}, {"NoOpenat2", Openat2Unknown}, {"Seccomp", Openat2Forbidden}};

bool Exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

void WriteFile(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

EntryId IdOf(int dir, const std::string& name) {
  struct stat status;
  EXPECT_EQ(::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW), 0) << name;
  return EntryId::Of(status);
}
EntryId IdOf(const fs::path& path) { return IdOf(AT_FDCWD, path.string()); }

std::string Warning(const std::string& path, const std::string& change) {
  return "finding " + format::Quote(path) + " not removed, it changed after the walk: " + change;
}

class RemoveFinding : public testing::TestWithParam<Resolver> {
 protected:
  FindingRemoval Removal(const std::string& root) const { return FindingRemoval({root}, GetParam().openat2); }
  int Warnings() const { return log_.CountPrefix(log::Level::Warning, ""); }

  testkit::LogCapture log_;
};

INSTANTIATE_TEST_SUITE_P(Resolvers, RemoveFinding, testing::ValuesIn(kResolvers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RemoveFinding, ChangedFindingStaysAndTheVictimSurvives) {
  // The finding is root/home/d/evil.exe; "outside" holds what the attacker aims at.
  struct Case {
    const char* what;
    std::function<void(const fs::path& home, const fs::path& outside)> swap;
    const char* change;
    std::vector<const char*> survivors;  // below the temporary directory that holds the root
  } cases[] = {
      {"parent swapped for a link to a directory holding a same-named victim",
       [](const fs::path& home, const fs::path& outside) {
         fs::rename(home / "d", home / "d.old");
         fs::create_directory_symlink(outside, home / "d");
       },
       "a directory on its way is now a symbolic link",
       {"outside/evil.exe", "root-9/home/d.old/evil.exe"}},
      {"a directory further up swapped for a link",
       [](const fs::path& home, const fs::path& outside) {
         fs::rename(home, home.string() + ".old");
         fs::create_directory_symlink(outside, home);
       },
       "a directory on its way is now a symbolic link",
       {"outside/d/evil.exe", "root-9/home.old/d/evil.exe"}},
      {"parent replaced by a file",
       [](const fs::path& home, const fs::path&) {
         fs::rename(home / "d", home / "d.old");
         WriteFile(home / "d");
       },
       "a directory on its way is no longer a directory",
       {"root-9/home/d", "root-9/home/d.old/evil.exe"}},
      {"entry swapped for a link",
       [](const fs::path& home, const fs::path& outside) {
         fs::rename(home / "d/evil.exe", home / "d/evil.exe.old");
         fs::create_symlink(outside / "evil.exe", home / "d/evil.exe");
       },
       "it is now a symbolic link",
       {"outside/evil.exe", "root-9/home/d/evil.exe"}},
      // The old file is kept under another name, so its inode cannot be handed out again.
      {"entry replaced by another file",
       [](const fs::path& home, const fs::path&) {
         fs::rename(home / "d/evil.exe", home / "d/evil.exe.old");
         WriteFile(home / "d/evil.exe");
       },
       "it is now another file",
       {"root-9/home/d/evil.exe"}},
      {"entry replaced by an empty directory",
       [](const fs::path& home, const fs::path&) {
         fs::rename(home / "d/evil.exe", home / "d/evil.exe.old");
         fs::create_directory(home / "d/evil.exe");
       },
       "it is now a directory",
       {"root-9/home/d/evil.exe"}},
  };
  for (const Case& c : cases) {
    TempTree tree;
    const fs::path root = tree.root();
    const fs::path base = root.parent_path();
    WriteFile(base / "outside/evil.exe");
    WriteFile(base / "outside/d/evil.exe");
    tree.Make("home/d/evil.exe");
    FindingRemoval removal = Removal(tree.root());
    const std::string finding = tree.root() + "/home/d/evil.exe";
    const EntryId seen = IdOf(finding);
    const int warnings = Warnings();

    c.swap(root / "home", base / "outside");
    EXPECT_EQ(removal.Remove(finding, seen), Outcome::kChanged) << c.what;
    EXPECT_EQ(log_.Count(log::Level::Warning, Warning(finding, c.change)), 1) << c.what;
    EXPECT_EQ(Warnings(), warnings + 1) << c.what;
    for (const char* survivor : c.survivors) EXPECT_TRUE(Exists(base / survivor)) << c.what << ": " << survivor;
  }
}

TEST_P(RemoveFinding, UnchangedFindingsAsBefore) {
  struct Case {
    const char* what;
    std::vector<const char*> tree;
    const char* finding;  // below the root; "" for the root itself
    Outcome want;
    std::vector<const char*> remaining;  // below the root, after the removal
  } cases[] = {
      {"file", {"d/evil.exe", "d/keep"}, "d/evil.exe", Outcome::kRemoved, {"d/keep"}},
      {"empty directory", {"d/evil.app/"}, "d/evil.app", Outcome::kRemoved, {"d"}},
      {"directory with entries", {"d/evil.app/x"}, "d/evil.app", Outcome::kKept, {"d/evil.app/x"}},
      {"link to a file: the link goes",
       {"target", "d/evil.exe -> ../target"},
       "d/evil.exe",
       Outcome::kRemoved,
       {"target"}},
      {"link that leads nowhere stays", {"d/evil.exe -> ../nowhere"}, "d/evil.exe", Outcome::kKept, {"d/evil.exe"}},
      {"entry of the root", {"evil.exe"}, "evil.exe", Outcome::kRemoved, {}},
      {"the root itself, empty", {}, "", Outcome::kRemoved, {}},
      {"the root itself, with entries", {"x"}, "", Outcome::kKept, {"x"}},
  };
  for (const Case& c : cases) {
    TempTree tree;
    for (const char* spec : c.tree) tree.Make(spec);
    FindingRemoval removal = Removal(tree.root());
    const std::string finding = *c.finding ? tree.root() + "/" + c.finding : tree.root();

    EXPECT_EQ(removal.Remove(finding, IdOf(finding)), c.want) << c.what;
    EXPECT_EQ(Exists(finding), c.want != Outcome::kRemoved) << c.what;
    for (const char* rest : c.remaining) EXPECT_TRUE(Exists(fs::path(tree.root()) / rest)) << c.what << ": " << rest;
  }
  EXPECT_EQ(Warnings(), 0);
}

TEST_P(RemoveFinding, SecondRowWithTheSamePathFindsItGone) {
  TempTree tree;
  tree.Make("d/evil.exe");
  FindingRemoval removal = Removal(tree.root());
  const std::string finding = tree.root() + "/d/evil.exe";
  const EntryId seen = IdOf(finding);
  EXPECT_EQ(removal.Remove(finding, seen), Outcome::kRemoved);
  EXPECT_EQ(removal.Remove(finding, seen), Outcome::kGone);
  fs::remove_all(fs::path(tree.root()) / "d");
  EXPECT_EQ(removal.Remove(finding, seen), Outcome::kGone);  // its directory gone as well
  EXPECT_EQ(Warnings(), 0);
}

// Entries of "/" are named "//etc" by the walk; the system's temporary directory stands
// in for them, reached from "/" by a path without links.
TEST_P(RemoveFinding, PathsBelowTheSystemRoot) {
  TempTree tree;
  tree.Make("evil.exe");
  const std::string real = fs::canonical(tree.root()).string();
  FindingRemoval removal = Removal("/");
  EXPECT_EQ(removal.Remove("/", IdOf("/")), Outcome::kKept);
  EXPECT_EQ(removal.Remove("/" + real + "/evil.exe", IdOf(real + "/evil.exe")), Outcome::kRemoved);
  EXPECT_FALSE(Exists(real + "/evil.exe"));
  EXPECT_TRUE(Exists(real));
}

TEST_P(RemoveFinding, PathOutsideTheRootIsLeftAlone) {
  TempTree tree;
  const std::string sibling = tree.root() + "x/evil.exe";  // shares the root's text, not its directory
  WriteFile(sibling);
  EXPECT_EQ(Removal(tree.root()).Remove(sibling, IdOf(sibling)), Outcome::kKept);
  EXPECT_TRUE(Exists(sibling));
}

// openat2 as the kernel does it, counted where the kernel has it.
int openat2_calls = 0;
bool openat2_missing = false;
int CountedOpenat2(int dir, const char* path, uint64_t flags, uint64_t resolve) {
  ++openat2_calls;
  const int fd = KernelOpenat2(dir, path, flags, resolve);
  openat2_missing |= fd < 0 && errno == ENOSYS;
  return fd;
}

// Findings come directory by directory: each directory is reached once for all the
// findings in it, and one already reached is still what the walk saw when a directory on
// its way is swapped for a link afterwards.
TEST(RemoveFindings, EachDirectoryIsReachedOnceForItsFindings) {
  TempTree tree;
  const fs::path root = tree.root();
  const fs::path outside = root.parent_path() / "outside";
  std::vector<std::string> findings;
  for (const char* dir : {"a/b/c", "a/b", "a/e"}) {
    for (int i = 0; i < 20; ++i) findings.push_back(tree.root() + "/" + dir + "/evil" + std::to_string(i) + ".exe");
  }
  for (const std::string& finding : findings) WriteFile(finding);
  WriteFile(outside / "evil0.exe");
  std::vector<EntryId> seen;
  for (const std::string& finding : findings) seen.push_back(IdOf(finding));
  testkit::LogCapture log;
  openat2_calls = 0;
  FindingRemoval removal({tree.root()}, CountedOpenat2);
  for (size_t i = 0; i < findings.size(); ++i) {
    if (i == 21) {  // after the first finding in a/b: a/b is now a link to a victim's directory
      fs::rename(root / "a/b", root / "a/b.old");
      fs::create_directory_symlink(outside, root / "a/b");
    }
    EXPECT_EQ(removal.Remove(findings[i], seen[i]), Outcome::kRemoved) << findings[i];
  }
  if (!openat2_missing) {  // under qemu-user the removal turned to openat at once
    EXPECT_EQ(openat2_calls, 3);
  }
  EXPECT_TRUE(Exists(outside / "evil0.exe"));
  EXPECT_TRUE(Exists(root / "a/b.old/c"));
  EXPECT_EQ(log.CountPrefix(log::Level::Warning, ""), 0);
}

// A FUSE server that never answers, mounted on a finding (an empty directory) after the
// walk: removal tells it from what the walk saw without asking the server, and goes on.
TEST(RemoveFindings, SilentFuseServerOnAFindingHoldsNothingUp) {
  TempTree tree;
  tree.Make("d/evil.app/");
  const std::string finding = tree.root() + "/d/evil.app";
  const EntryId seen = IdOf(finding);
  testkit::SilentFuse fuse;
  fuse.Mount(finding);
  if (fuse.error()) GTEST_SKIP() << "cannot mount FUSE here: " << std::strerror(fuse.error());
  testkit::LogCapture log;
  FindingRemoval removal({tree.root()});
  std::atomic<bool> done = false;
  Outcome outcome = Outcome::kRemoved;
  std::thread remove([&] {
    outcome = removal.Remove(finding, seen);
    done = true;
  });
  const bool finished = testkit::WaitFor([&] { return done.load(); }, std::chrono::seconds(20));
  fuse.Stop();
  remove.join();
  EXPECT_TRUE(finished) << "the removal waited for the server";
  EXPECT_EQ(outcome, Outcome::kChanged);
  EXPECT_EQ(log.Count(log::Level::Warning, Warning(finding, "it is now another directory")), 1);
}

// A chain of directories whose path is far longer than PATH_MAX: no call of the test
// takes it whole either.
class DeepChain {
 public:
  static constexpr int kLevels = 24;

  explicit DeepChain(const std::string& root) : root_(root) {
    UniqueFd dir(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < kLevels; ++level) {
      EXPECT_EQ(::mkdirat(dir.get(), Name(level).c_str(), 0755), 0);
      dir = UniqueFd(::openat(dir.get(), Name(level).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      EXPECT_TRUE(dir);
    }
    EXPECT_GT(Path(kLevels).size(), size_t{PATH_MAX});
  }
  // The directory `levels` down the chain.
  UniqueFd Open(int levels) const {
    UniqueFd dir(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < levels; ++level) {
      dir = UniqueFd(::openat(dir.get(), Name(level).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return dir;
  }
  std::string Path(int levels) const {
    std::string path = root_;
    for (int level = 0; level < levels; ++level) path += "/" + Name(level);
    return path;
  }
  static std::string Name(int level) { return std::string(200, 'n') + std::to_string(level); }

 private:
  std::string root_;
};

TEST_P(RemoveFinding, PathLongerThanPathMax) {
  // The swap lies past the first PATH_MAX bytes, where openat2 needs a second call.
  constexpr int kSwapped = DeepChain::kLevels - 2;
  for (const bool swap : {false, true}) {
    TempTree tree;
    const fs::path base = fs::path(tree.root()).parent_path();
    WriteFile(base / DeepChain::Name(kSwapped + 1) / "evil.exe");
    const DeepChain chain(tree.root());
    const UniqueFd bottom = chain.Open(DeepChain::kLevels);
    ::close(::openat(bottom.get(), "evil.exe", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    FindingRemoval removal = Removal(tree.root());
    const std::string finding = chain.Path(DeepChain::kLevels) + "/evil.exe";
    const EntryId seen = IdOf(bottom.get(), "evil.exe");

    if (swap) {
      const UniqueFd parent = chain.Open(kSwapped);
      const std::string name = DeepChain::Name(kSwapped);
      ASSERT_EQ(::renameat(parent.get(), name.c_str(), parent.get(), "old"), 0);
      ASSERT_EQ(::symlinkat(base.c_str(), parent.get(), name.c_str()), 0);
      EXPECT_EQ(removal.Remove(finding, seen), Outcome::kChanged);
      EXPECT_EQ(log_.Count(log::Level::Warning, Warning(finding, "a directory on its way is now a symbolic link")), 1);
      EXPECT_TRUE(Exists(base / DeepChain::Name(kSwapped + 1) / "evil.exe"));
      EXPECT_EQ(::faccessat(bottom.get(), "evil.exe", F_OK, AT_SYMLINK_NOFOLLOW), 0);
    } else {
      EXPECT_EQ(removal.Remove(finding, seen), Outcome::kRemoved);
      EXPECT_NE(::faccessat(bottom.get(), "evil.exe", F_OK, AT_SYMLINK_NOFOLLOW), 0);
    }
  }
}

}  // namespace
}  // namespace vorq::app
