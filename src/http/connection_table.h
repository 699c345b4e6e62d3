// The control server's open connections and what each is doing, so that neither slow
// clients nor many clients can hold the server.
//
// A connection is in one of three stages: receiving a request (its head and any body,
// from the moment it opened), working on a request (from its arrival to its reply), or
// idle between a reply and the next head of a kept-alive connection, which counts as
// receiving the next request. A connection whose stage has lasted the stage time is
// dropped: a request, body included, must arrive within the stage time of the
// connection's opening or its previous reply.
//
// Connections belong to users. Root and the users the administrator trusts share the
// whole table; every other user may hold at most a quarter of its places, and all of
// them together leave a quarter free for the trusted. A connection whose owner cannot be
// found counts as one more untrusted user.
//
// A new connection that passes a limit makes room by dropping one of the connections
// that compete with it under that limit: its own user's for the user's quarter, the
// other untrusted users' for their three quarters, and for the whole table any
// connection when the newcomer is trusted, only untrusted ones when it is not. Of those
// it drops the oldest that has not yet delivered its request whole (its head, or the
// body after it), else the one idle the longest; when every one of them is working on a
// request, the new one is dropped instead. A head counts as delivered once it waits whole
// in the socket, before the server has read it: under a flood of new connections a
// prompt client is otherwise dropped in that short gap.
//
// Dropping a connection shuts its socket down; the server notices and closes it, and
// then reports Closed. A dropped connection no longer counts against any limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <unordered_map>

namespace vorq::http {

// Whose a connection is.
struct ConnectionOwner {
  // Root or a user the administrator trusts: not capped.
  bool trusted = true;
  // Tells the untrusted users apart: a uid, or -1 when the owner cannot be found.
  int64_t user = 0;
};

class ConnectionTable {
 public:
  using Owner = ConnectionOwner;
  using Clock = std::chrono::steady_clock;
  // Ends a connection by its socket; the default shuts the socket down both ways.
  using Drop = std::function<void(int fd)>;
  // Whether a whole request head waits unread in the socket; the default peeks at it.
  using HeadWaiting = std::function<bool(int fd)>;

  ConnectionTable(size_t capacity, Clock::duration stage_time, Drop drop = ShutDown,
                  HeadWaiting head_waiting = PeekForHead);

  // A connection `id` on socket `fd`, of `owner`, opened. Returns false when it was
  // dropped at once for want of room.
  bool Opened(const void* id, int fd, Clock::time_point now, Owner owner = {});
  // Its request head arrived and a body follows: the request is still arriving.
  void BodyAwaited(const void* id);
  // Its request arrived whole: head, and body if any.
  void RequestReceived(const void* id, Clock::time_point now);
  // Its reply went out; a kept-alive connection now waits for its next head.
  void RequestDone(const void* id, Clock::time_point now);
  // The server closed it; its socket may be reused from now on.
  void Closed(const void* id);

  // Drops every connection whose stage has run out by `now`; returns when the next one
  // runs out (Clock::time_point::max() when none is open).
  Clock::time_point DropOverdue(Clock::time_point now);

  // Drops overdue connections as their time comes, until `stop` is requested.
  void DropOverdueUntil(std::stop_token stop);

  // Connections that count against the capacity.
  size_t Live() const;

  static void ShutDown(int fd);
  static bool PeekForHead(int fd);

 private:
  enum class Stage { kAwaitingFirstHead, kAwaitingBody, kWorking, kIdle };
  struct Connection {
    int fd;
    Stage stage;
    Clock::time_point since;
    Owner owner;
    bool dropped = false;
  };
  // Which connections may give way to a newcomer.
  enum class Rivals { kNone, kSameUser, kUntrusted, kAnyone };

  void setStage(const void* id, Stage stage, Clock::time_point now);
  // The rivals that must give way to `added` for it to stay; kNone when it fits.
  Rivals rivalsLocked(const Connection& added) const;
  // The connection to drop to make room for `added`, or nullptr when all its rivals are
  // working.
  Connection* victimLocked(const Connection& added, Rivals rivals);
  void dropLocked(Connection& connection);
  size_t liveLocked() const;
  Clock::time_point dropOverdueLocked(Clock::time_point now);

  const size_t capacity_;
  const Clock::duration stage_time_;
  const Drop drop_;
  const HeadWaiting head_waiting_;
  mutable std::mutex mu_;
  std::condition_variable_any changed_;
  uint64_t changes_ = 0;
  std::unordered_map<const void*, Connection> connections_;
};

}  // namespace vorq::http
