#include "src/log/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace vorq::log {
namespace {

constexpr std::string_view kTime = "2024-07-05T12:10:08+08:00";

// The default argument is evaluated at the call, so the location names the calling test and its
// line, not this helper.
std::source_location Here(std::source_location l = std::source_location::current()) { return l; }

TEST(LoggerFormat, WholeLines) {
  Logger logger;
  logger.SetReportCaller(true);
  const auto where = Here();
  const std::string tail =
      " func=\"vorq::log::{anonymous}::LoggerFormat_WholeLines_Test::TestBody\" file=\"src/log/logger_test.cpp:" +
      std::to_string(where.line()) + "\"";
  struct Case {
    Level level;
    std::string message, want;
  } cases[] = {
      {Level::Info, "roots: [/]", "level=info msg=\"roots: [/]\""},
      {Level::Info, "Exit", "level=info msg=Exit"},
      {Level::Warning, "a-b.c_d/e@f^g+h", "level=warning msg=a-b.c_d/e@f^g+h"},
      {Level::Error, "say \"hi\"", "level=error msg=\"say \\\"hi\\\"\""},
      {Level::Trace, "k=v", "level=trace msg=\"k=v\""},
      {Level::Debug, "two\nlines\r\ttab", "level=debug msg=\"two\\nlines\\r\\ttab\""},
      {Level::Info, "增量检测", "level=info msg=\"增量检测\""},
      {Level::Info, "bad \xff byte", "level=info msg=\"bad \\xff byte\""},
      {Level::Fatal, "", "level=fatal"},
      {Level::Panic, "x", "level=panic msg=x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logger.FormatLine(c.level, c.message, where, kTime),
              "time=\"2024-07-05T12:10:08+08:00\" " + c.want + tail)
        << c.message;
  }
  logger.SetReportCaller(false);
  EXPECT_EQ(logger.FormatLine(Level::Info, "hi", where, kTime), "time=\"2024-07-05T12:10:08+08:00\" level=info msg=hi");
}

// A long message keeps its head, never half of a UTF-8 sequence, and says what it lost.
TEST(LoggerFormat, LongMessagesAreCut) {
  Logger logger;
  const std::string e_acute = "\xc3\xa9";
  std::string accents = "a";
  for (size_t i = 0; i < kMessageLimit / 2; ++i) accents += e_acute;  // the limit falls inside the last one
  struct Case {
    const char* name;
    std::string message, want;
  } cases[] = {
      {"at the limit", std::string(kMessageLimit, 'a'), std::string(kMessageLimit, 'a')},
      {"one byte over", std::string(kMessageLimit + 1, 'a'),
       std::string(kMessageLimit, 'a') + " [... 1 bytes left out]"},
      {"far over", std::string(kMessageLimit + 3000000, 'a'),
       std::string(kMessageLimit, 'a') + " [... 3000000 bytes left out]"},
      {"inside a sequence", accents, accents.substr(0, kMessageLimit - 1) + " [... 2 bytes left out]"},
  };
  for (const auto& c : cases) {
    std::string want = "time=\"2024-07-05T12:10:08+08:00\" level=info msg=";
    AppendLogValue(want, c.want);
    EXPECT_TRUE(logger.FormatLine(Level::Info, c.message, Here(), kTime) == want) << c.name;
  }
}

// The map case covers the hard blanks: the one in "<int, int>" is skipped because the bracket
// depth is 1, and the one inside "(anonymous namespace)" because of the text before it. The last
// blank left is the one before "vorq::db", where the name starts.
TEST(LoggerFormat, QualifiedFunctionNames) {
  struct Case {
    std::string_view signature, want;
  } cases[] = {
      {"void vorq::app::CheckLocation()", "vorq::app::CheckLocation"},
      {"vorq::Error vorq::oa::UpdateWarnLists(const std::vector<std::__cxx11::basic_string<char> >&, int64_t)",
       "vorq::oa::UpdateWarnLists"},
      {"int main(int, char**)", "main"},
      {"vorq::app::CheckLocation()::<lambda()>", "vorq::app::CheckLocation"},  // a lambda reports its function
      {"void {anonymous}::Helper()", "{anonymous}::Helper"},
      {"std::map<int, int> vorq::db::(anonymous namespace)::Load(int)", "vorq::db::(anonymous namespace)::Load"},
  };
  for (const auto& c : cases) EXPECT_EQ(QualifiedFunction(c.signature), c.want) << c.signature;
}

// Captures what the logger writes to a standard stream by swapping the descriptor.
class StreamCapture {
 public:
  explicit StreamCapture(int fd)
      : fd_(fd), path_(testing::TempDir() + "/capture" + std::to_string(getpid()) + "_" + std::to_string(fd)) {
    saved_ = dup(fd_);
    int tmp = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    dup2(tmp, fd_);
    close(tmp);
  }
  std::string Finish() {
    dup2(saved_, fd_);
    close(saved_);
    std::stringstream s;
    s << std::ifstream(path_).rdbuf();
    std::remove(path_.c_str());
    return s.str();
  }

 private:
  int fd_, saved_;
  std::string path_;
};

std::string MaskTime(const std::string& text) {
  return std::regex_replace(text, std::regex("time=\"[0-9T:+\\-Z]+\""), "time=T");
}

// A logger that writes to a fresh file in the test's directory and to standard output.
struct TeeLogger {
  // Named for this process too: other test programs may run at the same time.
  TeeLogger(const std::string& name, Level level)
      : path(testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name) {
    std::remove(path.c_str());
    logger.SetLevel(level);
    logger.SetTeeOutput(std::make_shared<LogFile>(open(path.c_str(), O_CREAT | O_APPEND | O_RDWR, 0644)));
  }
  ~TeeLogger() { std::remove(path.c_str()); }
  std::string FileText() const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  const std::string path;
  Logger logger;
};

TEST(LoggerOutput, TeeWritesFileThenStdout) {
  TeeLogger tee("tee.log", Level::Trace);
  StreamCapture out(STDOUT_FILENO);
  tee.logger.Log(Level::Trace, "hello world", Here());
  const std::string stdout_text = out.Finish();
  const std::string file_text = tee.FileText();
  EXPECT_EQ(MaskTime(file_text), "time=T level=trace msg=\"hello world\"\n");
  EXPECT_EQ(file_text, stdout_text);
  EXPECT_TRUE(
      std::regex_search(file_text, std::regex("time=\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d\"")));
}

TEST(LoggerOutput, FailedFileWriteStopsTheLine) {
  Logger logger;
  // A null file counts as a write failing with EINVAL, which gives the "Invalid argument" text
  // below.
  logger.SetTeeOutput(nullptr);  // the log file could not be opened
  StreamCapture out(STDOUT_FILENO);
  StreamCapture err(STDERR_FILENO);
  logger.Log(Level::Info, "lost", Here());
  const std::string err_text = err.Finish();
  EXPECT_EQ(out.Finish(), "");
  EXPECT_EQ(err_text, "Failed to write to log, Invalid argument\n");
}

TEST(LoggerOutput, LevelFilterAndStderrDefault) {
  Logger logger;  // before configuration: info and up, standard error, no caller
  StreamCapture err(STDERR_FILENO);
  logger.Log(Level::Debug, "hidden", Here());
  logger.Log(Level::Info, "shown", Here());
  EXPECT_EQ(MaskTime(err.Finish()), "time=T level=info msg=shown\n");
}

TEST(LoggerOutput, LinesFromManyThreadsStayWhole) {
  TeeLogger tee("threads.log", Level::Info);
  Logger& logger = tee.logger;
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  StreamCapture out(STDOUT_FILENO);
  {
    // Leaving this block joins the threads, so every line is written before the capture ends.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&logger, t] {
        // Long enough that an unguarded write would be split between threads.
        const std::string padding(300, 'x');
        for (int i = 0; i < kLines; ++i) {
          logger.Log(Level::Info, "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + padding, Here());
        }
      });
    }
  }
  const std::string stdout_text = out.Finish();
  const std::string file_text = tee.FileText();
  EXPECT_EQ(file_text, stdout_text);  // the same lines in the same order on both outputs

  const std::regex line("time=T level=info msg=\"thread ([0-9]+) line ([0-9]+) x{300}\"");
  std::set<std::pair<int, int>> seen;
  std::vector<int> next(kThreads, 0);  // each thread's lines come out in its own order
  std::istringstream lines(MaskTime(file_text));
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    const int t = std::stoi(m[1]), i = std::stoi(m[2]);
    EXPECT_EQ(i, next[t]++) << text;
    EXPECT_TRUE(seen.emplace(t, i).second) << text;
  }
  // With duplicates ruled out above, 8 * 500 = 4000 distinct pairs mean that no line was lost.
  EXPECT_EQ(seen.size(), size_t{kThreads * kLines});
}

// A long run of lines keeps the file near its limit: before a line would take it past
// 4 MiB it is cut to its newest 2 MiB on a line boundary.
TEST(LoggerOutput, FileStaysUnderItsLimitWhileWritten) {
  TeeLogger tee("capped.log", Level::Info);
  StreamCapture out(STDOUT_FILENO);
  constexpr size_t kWritten = 10 * 1000 * 1000;
  constexpr off_t kLimit = 4194304;
  size_t written = 0, longest = 0;
  off_t largest = 0;
  bool was_cut = false;
  for (int i = 0; written < kWritten; ++i) {
    // Lengths vary so that cuts fall anywhere inside a line.
    const std::string message =
        "line " + std::to_string(i) + " " + std::string(static_cast<size_t>(i * 37 % 2000), 'x');
    const std::string line = tee.logger.FormatLine(Level::Info, message, Here(), kTime) + "\n";
    tee.logger.Log(Level::Info, message, Here());
    written += line.size();
    longest = std::max(longest, line.size());
    struct stat st {};
    ASSERT_EQ(::stat(tee.path.c_str(), &st), 0);
    was_cut = was_cut || static_cast<size_t>(st.st_size) < written;
    largest = std::max(largest, st.st_size);
  }
  out.Finish();
  EXPECT_TRUE(was_cut);
  EXPECT_LE(largest, kLimit + static_cast<off_t>(longest));

  // Every kept line is whole: its head, its number, and all of its padding.
  std::istringstream lines(tee.FileText());
  int previous = -1;
  for (std::string text; std::getline(lines, text);) {
    const size_t head = text.find("\" level=info msg=\"line ");
    ASSERT_TRUE(text.starts_with("time=\"") && head != std::string::npos) << text.substr(0, 200);
    size_t at = head + std::string_view("\" level=info msg=\"line ").size();
    const int number = std::stoi(text.substr(at));
    at = text.find(' ', at) + 1;
    ASSERT_EQ(text.substr(at), std::string(static_cast<size_t>(number * 37 % 2000), 'x') + "\"") << number;
    if (previous >= 0) {
      EXPECT_EQ(number, previous + 1);  // nothing lost inside the kept part
    }
    previous = number;
  }
  EXPECT_GT(previous, 0);
}

// One huge message (a report, a server's reply) costs the log no more than any other
// line when the file is cut: the lines before it stay.
TEST(LoggerOutput, LongMessageLeavesTheNewestLines) {
  TeeLogger tee("long.log", Level::Info);
  StreamCapture out(STDOUT_FILENO);
  const std::string padding(1000, 'x');
  int lines = 0;
  for (struct stat st{}; ::stat(tee.path.c_str(), &st) != 0 || st.st_size < 4000000; ++lines) {
    tee.logger.Log(Level::Info, "line " + std::to_string(lines) + " " + padding, Here());
  }
  tee.logger.Log(Level::Info, "body: " + std::string(3000000, 'b'), Here());
  tee.logger.Log(Level::Info, "after", Here());
  out.Finish();

  const std::string text = tee.FileText();
  EXPECT_GT(text.size(), size_t{2000000});
  EXPECT_NE(text.find("msg=\"line " + std::to_string(lines - 1) + " x"), std::string::npos);
  EXPECT_NE(
      text.find(std::string(100, 'b') + " [... " + std::to_string(3000006 - kMessageLimit) + " bytes left out]\""),
      std::string::npos);
  EXPECT_TRUE(text.ends_with(" level=info msg=after\n"))
      << text.substr(text.size() - std::min<size_t>(text.size(), 200));
}

}  // namespace
}  // namespace vorq::log
