// The running executable and the arguments must reach the program unchanged through
// each manager's file syntax, whatever a home directory holds. The shell formats are
// checked by letting a real shell run the written command against a program that
// records its arguments.
#include <gtest/gtest.h>

#include "lib/svcman/init_system.h"
#include "testkit/base/service_host.h"

namespace vorq::svcman {
namespace {

using testkit::TempRoot;

const std::string kAwkwardHome = "/home/o'neil/$HOME \"q\" \\z;`id` %p *";

Config WithHome(const std::string& home) {
  return {
      "vorq", "vorq Program Service", "vorq program check daemon for quorbanex", {"-service", "run", "-config", home}};
}

// A program at an awkward path that writes each of its arguments, NUL-terminated, to
// <root>/args.
std::string RecorderAt(const TempRoot& root, const std::string& dir) {
  const std::string path = dir + "/vorq";
  root.Tool(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\000' \"$a\"; done > " + (root / "/args") + "\n");
  return root / path;
}

std::vector<std::string> Recorded(const TempRoot& root) {
  std::vector<std::string> args;
  std::string all = root.Read("/args");
  for (size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos; start = end + 1) {
    args.push_back(all.substr(start, end - start));
  }
  return args;
}

std::string Between(const std::string& text, const std::string& before, const std::string& after) {
  size_t from = text.find(before);
  EXPECT_NE(from, std::string::npos) << before;
  from += before.size();
  return text.substr(from, text.find(after, from) - from);
}

TEST(ServiceFiles, ShellFormatsKeepEveryArgument) {
  const struct {
    const char* name;
    std::unique_ptr<InitSystem> init;
    std::string home;
  } cases[] = {
      {"sysv", NewSysV(), kAwkwardHome + "\nsecond line"},
      {"openrc", NewOpenRC(), kAwkwardHome + "\nsecond line"},
      {"upstart", NewUpstart(), kAwkwardHome},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    const std::string exe = RecorderAt(root, "/opt/it's \"a\" $dir \\x");
    const Config config = WithHome(c.home);
    auto [text, err] = c.init->Render(config, exe);
    ASSERT_EQ(err, Error());

    root.Tool("/init.d/vorq", text);
    EXPECT_EQ(NewSystemRunner()->Run({"/bin/sh", "-n", root / "/init.d/vorq"}).err, Error()) << "syntax";

    std::string script;
    if (c.init->Name() == "sysv") {
      script = "err_log=/dev/null\n" + Between(text, "echo \"Starting $name\"\n", "\n        echo $!") + "\nwait\n";
    } else if (c.init->Name() == "upstart") {
      script = Between(text, "\nscript\n", "\nend script\n");
    } else {
      // start() as openrc-run would call it, with a start-stop-daemon that runs what
      // follows "--exec".
      root.Tool("/fake/start-stop-daemon",
                "#!/bin/sh\nwhile [ \"$1\" != --exec ]; do shift; done\nshift\n"
                "exe=\"$1\"; shift 2\nexec \"$exe\" \"$@\"\n");
      script = "ebegin() { :; }\neend() { :; }\nPATH=" + (root / "/fake") + ":$PATH\n. " + (root / "/init.d/vorq") +
               "\nstart\n";
    }
    CommandResult run = NewSystemRunner()->Run({"/bin/sh", "-c", script});
    ASSERT_EQ(run.err, Error()) << script;
    EXPECT_EQ(Recorded(root), config.Arguments);
  }
}

TEST(ServiceFiles, UpstartRefusesALineBreak) {
  auto [text, err] = NewUpstart()->Render(WithHome("/home/a\nend script"), "/usr/bin/vorq");
  EXPECT_TRUE(err);
  EXPECT_EQ(text, "");
}

TEST(ServiceFiles, SystemdUnit) {
  auto [text, err] = NewSystemd()->Render(WithHome(kAwkwardHome + "\n"), "/opt/50% off $x;`y`/vorq");
  ASSERT_EQ(err, Error());
  EXPECT_EQ(text,
            "# vorq Program Service\n"
            "[Unit]\n"
            "Description=vorq program check daemon for quorbanex\n"
            "\n"
            "[Service]\n"
            // The path is taken literally except for specifiers; arguments also expand $.
            "ExecStart=\"/opt/50%% off $x;`y`/vorq\" \"-service\" \"run\" \"-config\" "
            "\"/home/o'neil/$$HOME \\\"q\\\" \\\\z;`id` %%p *\\n\"\n"
            "Restart=always\n"
            "RestartSec=120\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");

  for (const char* exe : {"/opt/o'neil/vorq", "/opt/\"q\"/vorq", "/opt/a\\b/vorq", "/opt/a\nb/vorq"}) {
    EXPECT_TRUE(NewSystemd()->Render(WithHome("/srv"), exe).err) << exe;
  }
}

// systemd's own parser, where this machine has it.
TEST(ServiceFiles, SystemdAcceptsTheUnit) {
  const std::string analyze = "/usr/bin/systemd-analyze";
  if (::access(analyze.c_str(), X_OK) != 0) GTEST_SKIP() << "no systemd-analyze";
  TempRoot root;
  root.Tool("/opt/50% off $x;`y`/vorq", "#!/bin/sh\n");
  auto [text, err] = NewSystemd()->Render(WithHome(kAwkwardHome + "\n"), root / "/opt/50% off $x;`y`/vorq");
  ASSERT_EQ(err, Error());
  root.File("/vorq.service", text);
  CommandResult verify = NewSystemRunner()->Run({analyze, "verify", "--man=no", root / "/vorq.service"});
  EXPECT_EQ(verify.err, Error());
  EXPECT_EQ(verify.output, "");
}

}  // namespace
}  // namespace vorq::svcman
