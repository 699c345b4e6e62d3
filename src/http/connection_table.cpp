#include "src/http/connection_table.h"

#include <sys/socket.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace vorq::http {

ConnectionTable::ConnectionTable(size_t capacity, Clock::duration stage_time, Drop drop, HeadWaiting head_waiting)
    : capacity_(capacity), stage_time_(stage_time), drop_(std::move(drop)), head_waiting_(std::move(head_waiting)) {}

void ConnectionTable::ShutDown(int fd) { ::shutdown(fd, SHUT_RDWR); }

bool ConnectionTable::PeekForHead(int fd) {
  // A prompt client's head is short; a longer one is left to the server to read.
  char bytes[4096];
  const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
  return n > 0 && std::string_view(bytes, static_cast<size_t>(n)).find("\r\n\r\n") != std::string_view::npos;
}

bool ConnectionTable::Opened(const void* id, int fd, Clock::time_point now, Owner owner) {
  std::lock_guard lock(mu_);
  Connection& added = connections_[id] = Connection{fd, Stage::kAwaitingFirstHead, now, owner};
  if (const Rivals rivals = rivalsLocked(added); rivals != Rivals::kNone) {
    Connection* victim = victimLocked(added, rivals);
    dropLocked(victim ? *victim : added);
  }
  ++changes_;
  changed_.notify_all();
  return !added.dropped;
}

void ConnectionTable::BodyAwaited(const void* id) {
  std::lock_guard lock(mu_);
  // Still the time of the request's arrival: its body counts in it.
  if (const auto it = connections_.find(id); it != connections_.end()) it->second.stage = Stage::kAwaitingBody;
}

void ConnectionTable::RequestReceived(const void* id, Clock::time_point now) { setStage(id, Stage::kWorking, now); }

void ConnectionTable::RequestDone(const void* id, Clock::time_point now) { setStage(id, Stage::kIdle, now); }

void ConnectionTable::Closed(const void* id) {
  std::lock_guard lock(mu_);
  connections_.erase(id);
}

void ConnectionTable::setStage(const void* id, Stage stage, Clock::time_point now) {
  std::lock_guard lock(mu_);
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  it->second.stage = stage;
  it->second.since = now;
  ++changes_;
  changed_.notify_all();
}

ConnectionTable::Rivals ConnectionTable::rivalsLocked(const Connection& added) const {
  const size_t quarter = (capacity_ + 3) / 4;
  size_t live = 0, untrusted = 0, same_user = 0;
  for (const auto& [id, c] : connections_) {
    if (c.dropped) continue;
    ++live;
    if (c.owner.trusted) continue;
    ++untrusted;
    if (c.owner.user == added.owner.user) ++same_user;
  }
  if (added.owner.trusted) return live > capacity_ ? Rivals::kAnyone : Rivals::kNone;
  if (same_user > quarter) return Rivals::kSameUser;
  if (untrusted > capacity_ - quarter || live > capacity_) return Rivals::kUntrusted;
  return Rivals::kNone;
}

ConnectionTable::Connection* ConnectionTable::victimLocked(const Connection& added, Rivals rivals) {
  auto rival = [&](const Connection& c) {
    if (&c == &added || c.dropped || c.stage == Stage::kWorking) return false;
    if (rivals == Rivals::kAnyone) return true;
    if (c.owner.trusted) return false;
    return rivals == Rivals::kUntrusted || c.owner.user == added.owner.user;
  };
  // A request that has not come whole goes first, whether its head or its body is missing.
  auto rank = [](const Connection* c) { return std::pair(c->stage == Stage::kIdle ? 1 : 0, c->since); };
  std::vector<Connection*> candidates;
  for (auto& [id, c] : connections_) {
    if (rival(c)) candidates.push_back(&c);
  }
  std::sort(candidates.begin(), candidates.end(),
            [&](const Connection* a, const Connection* b) { return rank(a) < rank(b); });
  for (Connection* c : candidates) {
    // A body's bytes are no head: a connection awaiting one is not spared for them.
    if (c->stage == Stage::kAwaitingBody || !head_waiting_(c->fd)) return c;
  }
  return nullptr;
}

void ConnectionTable::dropLocked(Connection& connection) {
  connection.dropped = true;
  drop_(connection.fd);
}

size_t ConnectionTable::liveLocked() const {
  return static_cast<size_t>(
      std::count_if(connections_.begin(), connections_.end(), [](const auto& entry) { return !entry.second.dropped; }));
}

size_t ConnectionTable::Live() const {
  std::lock_guard lock(mu_);
  return liveLocked();
}

ConnectionTable::Clock::time_point ConnectionTable::DropOverdue(Clock::time_point now) {
  std::lock_guard lock(mu_);
  return dropOverdueLocked(now);
}

ConnectionTable::Clock::time_point ConnectionTable::dropOverdueLocked(Clock::time_point now) {
  Clock::time_point next = Clock::time_point::max();
  for (auto& [id, c] : connections_) {
    if (c.dropped) continue;
    const Clock::time_point due = c.since + stage_time_;
    if (due <= now) {
      dropLocked(c);
    } else {
      next = std::min(next, due);
    }
  }
  return next;
}

void ConnectionTable::DropOverdueUntil(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    const Clock::time_point now = Clock::now();
    // Bounded, so that a far deadline never overflows the wait.
    const Clock::time_point next = std::min(dropOverdueLocked(now), now + std::chrono::hours(1));
    // Any change may bring a nearer deadline: look again after each one.
    const uint64_t seen = changes_;
    changed_.wait_until(lock, stop, next, [&] { return changes_ != seen; });
  }
}

}  // namespace vorq::http
