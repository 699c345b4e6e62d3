#include "src/config/home_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "testkit/base/temp_dir.h"

namespace vorq::config {
namespace {

namespace fs = std::filesystem;

// A home laid out as an administrator would: home, logs/, run/ and db/ at mode 0755,
// inside a parent of its own.
struct Home {
  Home() {
    for (const char* sub : {"", "/logs", "/run", "/db"}) {
      fs::create_directory(path + sub);
      ::chmod((path + sub).c_str(), 0755);
    }
  }
  testkit::TempDir parent{"vorq_home"};
  const std::string path = parent / "home";
};

TEST(UnsafeHome, EachOfTheFourDirectoriesIsChecked) {
  const uid_t me = ::geteuid();
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;
    uid_t owner;
    const char* named;  // the path named in the refusal, under the home; null: safe
  } cases[] = {
      {"safe", [](const std::string&) {}, me, nullptr},
      {"home writable by group", [](const std::string& h) { ::chmod(h.c_str(), 0775); }, me, ""},
      {"home owned by another user", [](const std::string&) {}, me + 1, ""},
      {"logs writable by others", [](const std::string& h) { ::chmod((h + "/logs").c_str(), 0757); }, me, "/logs"},
      {"run writable by group", [](const std::string& h) { ::chmod((h + "/run").c_str(), 0775); }, me, "/run"},
      {"db writable by others", [](const std::string& h) { ::chmod((h + "/db").c_str(), 01777); }, me, "/db"},
      {"missing logs and run",
       [](const std::string& h) {
         fs::remove(h + "/logs");
         fs::remove(h + "/run");
       },
       me, nullptr},
      {"db a file only its owner may write",  // the start-up says that the store cannot open
       [](const std::string& h) {
         fs::remove(h + "/db");
         std::ofstream(h + "/db") << "x";
         ::chmod((h + "/db").c_str(), 0644);
       },
       me, nullptr},
      {"db a file anyone may write",
       [](const std::string& h) {
         fs::remove(h + "/db");
         std::ofstream(h + "/db") << "x";
         ::chmod((h + "/db").c_str(), 0666);
       },
       me, "/db"},
      {"logs a link its owner made",
       [](const std::string& h) {
         fs::rename(h + "/logs", h + "/logs.real");
         fs::create_directory_symlink(h + "/logs.real", h + "/logs");
       },
       me, nullptr},
      {"parent not looked at", [](const std::string& h) { ::chmod(fs::path(h).parent_path().c_str(), 0777); }, me,
       nullptr},
  };
  for (const auto& c : cases) {
    Home home;
    const std::string& path = home.path;
    c.change(path);
    const std::string refusal = UnsafeHome(path, c.owner);
    if (!c.named) {
      EXPECT_EQ(refusal, "") << c.name;
      continue;
    }
    EXPECT_NE(refusal.find(path + c.named + ": "), std::string::npos) << c.name << ": " << refusal;
    EXPECT_NE(refusal.find("-config DIR"), std::string::npos) << c.name << ": " << refusal;
    EXPECT_EQ(refusal.find('\n'), std::string::npos) << c.name;
  }
}

TEST(UnsafeHomeForRoot, OnlyRootRunningTheAgentIsRefused) {
  const struct {
    const char* action;
    uid_t euid;
    bool refused;
  } cases[] = {
      {"", 0, true},      {"run", 0, true},      {"daemon", 0, true},     {"install", 0, true}, {"start", 0, false},
      {"stop", 0, false}, {"restart", 0, false}, {"uninstall", 0, false}, {"run", 1000, false}, {"", 1000, false},
  };
  for (const auto& c : cases) {
    // An empty home: refused whatever the machine's directories look like.
    const std::string refusal = UnsafeHomeForRoot("", c.action, c.euid);
    EXPECT_EQ(!refusal.empty(), c.refused) << c.action << " as " << c.euid;
    if (c.refused) {
      EXPECT_EQ(refusal,
                "vorq: refusing to run as root without a home directory; give a home that only root can "
                "write with -config DIR");
    }
  }
}

TEST(ReadableTokenWarning, GroupOrOthersMayRead) {
  testkit::TempDir dir;
  const std::string token = dir / "au";
  EXPECT_EQ(ReadableTokenWarning(token), "");  // no token file
  std::ofstream(token) << "t\n";
  for (mode_t mode : {0600, 0400}) {
    ::chmod(token.c_str(), mode);
    EXPECT_EQ(ReadableTokenWarning(token), "") << std::oct << mode;
  }
  for (mode_t mode : {0640, 0604, 0644}) {
    ::chmod(token.c_str(), mode);
    EXPECT_EQ(ReadableTokenWarning(token),
              "Token file " + token + " is readable by group or others; install it with mode 600")
        << std::oct << mode;
  }
}

}  // namespace
}  // namespace vorq::config
