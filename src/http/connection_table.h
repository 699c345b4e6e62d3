// The control server's open connections and what each is doing, so that neither slow
// clients nor many clients can hold the server.
//
// A connection is in one of three stages: waiting for a request head (from the moment
// it opened), working on a request (from its head to its reply), or idle between a
// reply and the next head of a kept-alive connection, which counts as waiting for a
// head. A connection whose stage has lasted the stage time is dropped. When a new
// connection finds the table full it makes room by dropping the oldest connection that
// has never delivered a whole request head, else the one idle the longest; when every
// connection is working on a request, the new one is dropped instead. A head counts as
// delivered once it waits whole in the socket, before the server has read it: under a
// flood of new connections a prompt client is otherwise dropped in that short gap.
//
// Dropping a connection shuts its socket down; the server notices and closes it, and
// then reports Closed. A dropped connection no longer counts against the capacity.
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

class ConnectionTable {
 public:
  using Clock = std::chrono::steady_clock;
  // Ends a connection by its socket; the default shuts the socket down both ways.
  using Drop = std::function<void(int fd)>;
  // Whether a whole request head waits unread in the socket; the default peeks at it.
  using HeadWaiting = std::function<bool(int fd)>;

  ConnectionTable(size_t capacity, Clock::duration stage_time, Drop drop = ShutDown,
                  HeadWaiting head_waiting = PeekForHead);

  // A connection `id` on socket `fd` opened. Returns false when it was dropped at once
  // for want of room.
  bool Opened(const void* id, int fd, Clock::time_point now);
  // Its request head arrived whole.
  void HeadReceived(const void* id, Clock::time_point now);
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
  enum class Stage { kAwaitingFirstHead, kWorking, kIdle };
  struct Connection {
    int fd;
    Stage stage;
    Clock::time_point since;
    bool dropped = false;
  };

  void setStage(const void* id, Stage stage, Clock::time_point now);
  // The connection to drop to make room for `newcomer`, or nullptr when all the others
  // are working.
  Connection* victimLocked(const void* newcomer);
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
