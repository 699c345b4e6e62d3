// The running executable and the arguments must reach the program unchanged through
// each manager's file syntax, whatever a home directory holds. The shell formats are
// checked by letting a real shell run the written command against a program that
// records its arguments.
#include "lib/svcman/init_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testkit/base/service_host.h"

namespace vorq::svcman {
namespace {

using testkit::TempRoot;

const std::string kAwkwardHome = "/home/o'neil/$HOME \"q\" \\z;`id` %p *";

Config WithHome(const std::string& home) {
  Config config;
  config.Name = "vorq";
  config.DisplayName = "vorq Program Service";
  config.Description = "vorq program check daemon for quorbanex";
  config.Arguments = {"-service", "run", "-config", home};
  return config;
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
      script = "err_log=/dev/null\n" + Between(text, "echo \"Starting $name\"\n", "\n        pid=$!") + "\nwait\n";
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

// The SysV script's start waits until the program holds its PID lock, and reports a
// program that ends before that, with what it said on standard error.
TEST(ServiceFiles, SysVStartReportsAProgramThatEndsDuringItsStart) {
  const struct {
    const char* name;
    std::string program;  // the body of the stand-in for the agent
    bool lock_held;       // another live process holds the lock
    bool starts;
    std::vector<std::string> said;
  } cases[] = {
      {"refused settings",
       "echo '/etc/vorq/vorq.conf:7: unknown key \"org_ur\"' >&2\nexit 1\n",
       false,
       false,
       {"vorq ended during its start with status 1; what it said is in ", "/var/log/vorq.err:\n",
        "/etc/vorq/vorq.conf:7: unknown key \"org_ur\"\n"}},
      {"held lock", "exit 1\n", true, false, {"names process ", ": another instance runs from the same home\n"}},
      {"starts", "echo $$ >\"$LOCK\"\nexec sleep 60\n", false, true, {"Starting vorq\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    root.Mkdir("/var/run");
    root.Mkdir("/home/run");
    root.File("/var/log/vorq.err", "from an earlier start\n");
    const std::string lock = root / "/home/run/vorq.pid";
    if (c.lock_held) root.File("/home/run/vorq.pid", std::to_string(::getpid()) + "\n");
    root.Tool("/opt/vorq", "#!/bin/sh\nLOCK='" + lock + "'\n" + c.program);
    Config config = WithHome(root / "/home");
    config.PidFile = lock;
    auto [text, err] = NewSysV()->Render(config, root / "/opt/vorq");
    ASSERT_EQ(err, Error());
    for (const char* path : {"/var/run/", "/var/log/"}) {
      for (size_t at; (at = text.find(std::string("\"") + path)) != std::string::npos;)
        text.insert(at + 1, root.path());
    }
    root.Tool("/etc/init.d/vorq", text);

    CommandResult started = NewSystemRunner()->Run({root / "/etc/init.d/vorq", "start"});
    for (const std::string& part : c.said) EXPECT_NE(started.output.find(part), std::string::npos) << started.output;
    EXPECT_EQ(started.output.find("from an earlier start"), std::string::npos) << started.output;
    if (c.starts) {
      EXPECT_EQ(started.err, Error());
      EXPECT_EQ(root.Read("/var/run/vorq.pid"), root.Read("/home/run/vorq.pid"));
      CommandResult stopped = NewSystemRunner()->Run({root / "/etc/init.d/vorq", "stop"});
      EXPECT_EQ(stopped.err, Error()) << stopped.output;
      EXPECT_FALSE(root.Exists("/var/run/vorq.pid"));
    } else {
      EXPECT_NE(started.err.message().find("exit status 1"), std::string::npos) << started.err.message();
      EXPECT_FALSE(root.Exists("/var/run/vorq.pid"));
    }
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
