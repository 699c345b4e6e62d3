#include "src/http/connection_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace vorq::http {
namespace {

using namespace std::chrono_literals;
using Clock = ConnectionTable::Clock;

// A table of capacity 3 that records which sockets it drops; connection i is socket i.
class TableTest : public testing::Test {
 protected:
  const void* id(int i) { return &ids_[i]; }
  void Open(int i, Clock::duration at) { opened_ok_ = table_.Opened(id(i), i, t0_ + at); }

  int ids_[8] = {};
  Clock::time_point t0_ = Clock::now();
  std::vector<int> dropped_;
  std::set<int> head_waiting_;  // sockets holding a whole unread head
  bool opened_ok_ = false;
  ConnectionTable table_{3, 15s, [this](int fd) { dropped_.push_back(fd); },
                         [this](int fd) { return head_waiting_.count(fd) > 0; }};
};

TEST_F(TableTest, AFullTableMakesRoomByTheRules) {
  struct Case {
    const char* name;
    std::vector<char> stages;     // of connections 0, 1, 2, opened in that order: a(waiting), w(working), i(idle)
    std::vector<int> idle_since;  // seconds, per connection, for those idle
    std::set<int> head_waiting;
    int want_dropped;  // 3 = the new connection itself
  } cases[] = {
      {"the oldest never-served connection goes first", {'a', 'a', 'a'}, {0, 0, 0}, {}, 0},
      {"one that waits for its first head goes before idle ones", {'i', 'i', 'a'}, {1, 1, 0}, {}, 2},
      {"the one idle the longest", {'i', 'i', 'w'}, {5, 3, 0}, {}, 1},
      {"working connections are kept; the new one goes", {'w', 'w', 'w'}, {0, 0, 0}, {}, 3},
      {"a head waiting unread counts as delivered", {'a', 'a', 'a'}, {0, 0, 0}, {0}, 1},
      {"so does the next head of an idle one", {'i', 'i', 'w'}, {5, 3, 0}, {1}, 0},
      {"every head delivered: the new one goes", {'a', 'i', 'w'}, {0, 0, 0}, {0, 1}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dropped_.clear();
    head_waiting_ = c.head_waiting;
    for (int i = 0; i < 4; ++i) table_.Closed(id(i));
    for (int i = 0; i < 3; ++i) {
      Open(i, std::chrono::seconds(i));
      if (c.stages[i] != 'a') table_.RequestReceived(id(i), t0_ + 3s);
      if (c.stages[i] == 'i') table_.RequestDone(id(i), t0_ + std::chrono::seconds(c.idle_since[i]));
    }
    Open(3, 6s);
    EXPECT_EQ(dropped_, std::vector<int>{c.want_dropped});
    EXPECT_EQ(opened_ok_, c.want_dropped != 3);
    EXPECT_EQ(table_.Live(), 3u);
  }
}

TEST_F(TableTest, ADroppedConnectionNoLongerTakesRoomNorIsDroppedTwice) {
  for (int i = 0; i < 3; ++i) Open(i, std::chrono::seconds(i));
  Open(3, 3s);  // drops 0, which closes only later
  Open(4, 4s);  // drops 1, not 0 again
  EXPECT_EQ(dropped_, (std::vector<int>{0, 1}));
  table_.DropOverdue(t0_ + 20s);
  std::sort(dropped_.begin() + 2, dropped_.end());
  EXPECT_EQ(dropped_, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(table_.Live(), 0u);
}

TEST_F(TableTest, EveryStageHasItsTime) {
  Open(0, 0s);  // sends no head at all
  Open(1, 0s);  // its head arrives at 10 s, its request is never done
  table_.RequestReceived(id(1), t0_ + 10s);
  Open(2, 0s);  // served at 2 s, then idle: its next head is due at 17 s
  table_.RequestReceived(id(2), t0_ + 1s);
  table_.RequestDone(id(2), t0_ + 2s);

  // The total time counts, not the time since the last byte: nothing resets a stage.
  EXPECT_EQ(table_.DropOverdue(t0_ + 14s), t0_ + 15s);
  EXPECT_TRUE(dropped_.empty());
  EXPECT_EQ(table_.DropOverdue(t0_ + 15s), t0_ + 17s);
  EXPECT_EQ(dropped_, std::vector<int>{0});
  EXPECT_EQ(table_.DropOverdue(t0_ + 17s), t0_ + 25s);
  EXPECT_EQ(dropped_, (std::vector<int>{0, 2}));
  EXPECT_EQ(table_.DropOverdue(t0_ + 25s), Clock::time_point::max());
  EXPECT_EQ(dropped_, (std::vector<int>{0, 2, 1}));
}

// A table of 8 places, a quarter being 2, with connections of root ('r'), of users 'a'
// to 'd' and of no known owner ('?'), opened one a second, in the stages a(waiting for
// a head), b(head in, body awaited), w(working), i(idle). The newcomer opens last.
TEST(ConnectionTableShares, EachUserAQuarterAndAQuarterKeptForTheTrusted) {
  struct Conn {
    char who, stage;
  };
  struct Case {
    const char* name;
    std::vector<Conn> open;
    char newcomer;
    std::vector<int> want_dropped;  // open.size() = the newcomer itself
    std::set<int> head_waiting = {};
  } cases[] = {
      {"a user past its quarter displaces its own oldest, not root's", {{'r', 'a'}, {'a', 'a'}, {'a', 'a'}}, 'a', {1}},
      {"a user whose places all work is refused a third", {{'a', 'w'}, {'a', 'w'}, {'b', 'a'}}, 'a', {3}},
      {"a user within its quarter fits", {{'a', 'w'}, {'b', 'w'}, {'b', 'w'}}, 'a', {}},
      {"the untrusted together leave a quarter: one of theirs gives way",
       {{'a', 'w'}, {'a', 'w'}, {'b', 'a'}, {'b', 'w'}, {'c', 'w'}, {'c', 'w'}},
       'd',
       {2}},
      {"and the places kept for root are not theirs to take",
       {{'r', 'a'}, {'a', 'w'}, {'a', 'w'}, {'b', 'w'}, {'b', 'w'}, {'c', 'w'}, {'c', 'w'}},
       'd',
       {7}},
      {"a full table: an untrusted newcomer displaces no trusted connection",
       {{'r', 'i'}, {'r', 'w'}, {'r', 'w'}, {'r', 'w'}, {'r', 'w'}, {'r', 'w'}, {'a', 'w'}, {'b', 'w'}},
       'c',
       {8}},
      {"root is not capped",
       {{'r', 'w'}, {'r', 'w'}, {'r', 'w'}, {'r', 'w'}, {'r', 'w'}, {'r', 'w'}, {'r', 'w'}},
       'r',
       {}},
      {"a full table: a body not yet in goes before an idle connection",
       {{'r', 'i'}, {'r', 'w'}, {'r', 'w'}, {'r', 'w'}, {'r', 'w'}, {'r', 'w'}, {'a', 'b'}, {'a', 'w'}},
       'r',
       {6}},
      {"a body's bytes waiting in the socket are no head",
       {{'r', 'b'}, {'r', 'a'}, {'r', 'w'}, {'r', 'w'}, {'r', 'w'}, {'r', 'w'}, {'r', 'w'}, {'r', 'w'}},
       'r',
       {0},
       {0, 1}},
      {"connections without a known owner are one user", {{'?', 'a'}, {'?', 'a'}, {'a', 'a'}}, '?', {0}},
  };
  auto owner = [](char who) {
    if (who == 'r') return ConnectionTable::Owner{true, 0};
    if (who == '?') return ConnectionTable::Owner{false, -1};
    return ConnectionTable::Owner{false, 1001 + (who - 'a')};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> dropped;
    ConnectionTable table(
        8, 15s, [&](int fd) { dropped.push_back(fd); }, [&](int fd) { return c.head_waiting.count(fd) > 0; });
    std::vector<int> ids(c.open.size() + 1);
    const Clock::time_point t0 = Clock::now();
    for (size_t i = 0; i < c.open.size(); ++i) {
      const auto at = t0 + std::chrono::seconds(i);
      ASSERT_TRUE(table.Opened(&ids[i], static_cast<int>(i), at, owner(c.open[i].who)));
      if (c.open[i].stage == 'b') table.BodyAwaited(&ids[i]);
      if (c.open[i].stage == 'w' || c.open[i].stage == 'i') table.RequestReceived(&ids[i], at);
      if (c.open[i].stage == 'i') table.RequestDone(&ids[i], at);
    }
    const int newcomer = static_cast<int>(c.open.size());
    const bool kept = table.Opened(&ids.back(), newcomer, t0 + 20s, owner(c.newcomer));
    EXPECT_EQ(dropped, c.want_dropped);
    EXPECT_EQ(kept, c.want_dropped != std::vector<int>{newcomer});
  }
}

// A body counts in the time its request has to arrive, from the connection's opening.
TEST_F(TableTest, ARequestsBodyArrivesWithinItsHeadsTime) {
  Open(0, 0s);
  table_.BodyAwaited(id(0));  // its head came at once, its body never does
  Open(1, 0s);
  table_.BodyAwaited(id(1));
  table_.RequestReceived(id(1), t0_ + 10s);  // the body came at 10 s: working from then on
  EXPECT_EQ(table_.DropOverdue(t0_ + 15s), t0_ + 25s);
  EXPECT_EQ(dropped_, std::vector<int>{0});
}

// The waiting loop wakes for a connection opened while it sleeps with nothing to do.
TEST(ConnectionTableLoop, DropsANewConnectionWhenItsTimeComes) {
  std::atomic<int> dropped{-1};
  ConnectionTable table(4, 50ms, [&](int fd) { dropped = fd; });
  std::jthread loop([&](std::stop_token stop) { table.DropOverdueUntil(stop); });
  int id = 0;
  ASSERT_TRUE(table.Opened(&id, 7, Clock::now()));
  const auto deadline = Clock::now() + 10s;
  while (dropped.load() != 7 && Clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(dropped.load(), 7);
}

}  // namespace
}  // namespace vorq::http
