// The scheduler: a list of named entries, each a schedule with a job, whose jobs are
// handed to the worker pool whenever their schedules come due.
//
//   std::shared_ptr<sched::Cron> cron = sched::New();
//   cron->Start();                                  // the loop runs on the default pool
//   cron->AddFunc("@every 5s", [] { Watchdog(); });
//
// Specs are read by the parser (parser.h): five fields or a descriptor by default.
// Names are the keys of entries: adding under a name in use gives back the entry that
// has it and changes nothing. AddFunc names its entries with fresh version-1 UUIDs.
//
// The loop sleeps until the earliest next activation, then hands every due job to the
// pool and computes each entry's next time from the time it woke, so an entry that fell
// behind runs once, not once per missed activation. An entry whose schedule ends
// ("@once") is removed, with every other entry of its name, after it has run.
//
// The loop reads the time from the scheduler's clock (clock.h), the system clock unless
// an option says otherwise; a clock that is set wakes the loop at once.
//
// Every method may be called from any thread, also from jobs. The entry list and all
// entry fields are guarded by one lock that the loop shares with the callers; it is never
// held while a job runs or is handed over. Adding and removing take effect at once,
// whether or not the loop runs; the loop learns of them through bounded queues (20
// messages each, a sender waits beyond that) and computes the next times.
//
// Entry::Update with a function or a Job replaces the job that runs, wrapped by the
// scheduler's chain, not only the job kept for inspection, so an update takes effect at
// the next activation. Chain wrappers may build jobs but must not call the scheduler:
// Update applies them with the entry lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/sched/clock.h"
#include "lib/sched/completion.h"
#include "lib/sched/cron_time.h"
#include "lib/sched/entry.h"
#include "lib/sched/inbox.h"
#include "lib/sched/job.h"
#include "lib/sched/location.h"
#include "lib/sched/logger.h"
#include "lib/sched/parser.h"
#include "lib/sched/wait_group.h"

namespace vorq::sched {

// Hands a task to a worker thread; an error means the task will not run.
using Submitter = std::function<Error(std::function<void()> task)>;

// What New starts from, and what options may change.
struct Options {
  Chain chain;
  std::shared_ptr<Logger> logger;
  sched::Location location;  // the zone of the current time and of activation times
  std::shared_ptr<ScheduleParser> parser;
  // Where the loop of Start, the jobs, Stop's signal and HandlerReset's update run.
  Submitter submit;
  std::shared_ptr<sched::Clock> clock;
};
using Option = std::function<void(Options&)>;

Option WithChain(std::vector<JobWrapper> wrappers);
Option WithLogger(std::shared_ptr<Logger> logger);
Option WithLocation(sched::Location location);
Option WithParser(std::shared_ptr<ScheduleParser> parser);
Option WithSubmitter(Submitter submit);
Option WithClock(std::shared_ptr<sched::Clock> clock);

class Cron : public std::enable_shared_from_this<Cron> {
  struct token {};

 public:
  // Use New.
  Cron(token, Options options);
  Cron(const Cron&) = delete;
  Cron& operator=(const Cron&) = delete;

  sched::Location Location() const { return location_; }
  // The current time by the scheduler's clock, in its zone.
  Time Now() const { return Time(clock_->Now(), location_); }

  // Adds `f` under a new UUID name; null when the spec does not parse.
  EntryPtr AddFunc(std::string_view spec, std::function<void()> f);
  // Adds `f` under `name`; nothing when the spec does not parse.
  void AddHandlerFunc(std::string name, std::string_view spec, std::function<void()> f);
  // As AddHandlerFunc, giving the entry (or null when the spec does not parse).
  EntryPtr AddHandlerFuncSync(std::string name, std::string_view spec, std::function<void()> f);
  // The entry named `name` if there is one; otherwise a new entry with the next ID.
  EntryPtr AddJob(std::shared_ptr<Schedule> schedule, std::string name, std::function<void()> f);

  // Applies Entry::Update with `values` to the first entry named `name`, on the worker
  // pool, without waiting for it. Nothing when there is no such entry.
  void HandlerReset(std::string_view name, std::vector<UpdateValue> values);

  // The entries, in the loop's order (by next activation) once it has run.
  std::vector<EntryPtr> Entries() const;
  // The first entry with that ID or name; null for none, and for an entry reference.
  EntryPtr Entry(const EntryRef& ref) const;
  // Removes the entry with that ID, every entry with that name, or the entry with that ID
  // and name.
  void Remove(const EntryRef& ref);

  // Runs the loop on the default pool; does nothing when running already. However a loop
  // ends, by Stop or by a fault, or when it could not be handed over at all, the
  // scheduler no longer counts as running, so the next Start starts a loop again.
  void Start();
  // Runs the loop on the calling thread until Stop; returns at once when running already.
  void Run();
  // Ends the loop. The signal is set once no job is being handed to the pool; jobs
  // already running are not waited for. Start or Run may follow, and the loop then
  // computes every next time afresh.
  std::shared_ptr<Completion> Stop();

 private:
  friend class sched::Entry;
  friend std::shared_ptr<Cron> New(std::vector<Option> options);

  // The event loop of the Start or Run that made `generation`. Waits for a loop that has
  // been stopped but has not ended yet, so that two loops never share the list; ends at
  // once when a later Start or Run has come meanwhile.
  void run(uint64_t generation);
  void startJob(const std::shared_ptr<Job>& job);
  // The loop's order: earliest next activation first, entries without one last.
  static bool byTime(const EntryPtr& a, const EntryPtr& b);
  // Drops the entries that match; *mu_ held.
  void removeEntry(const EntryRef& ref);
  // The body of Entry::Update.
  void update(const EntryPtr& entry, const std::vector<UpdateValue>& values);

  // Serialises AddJob, HandlerReset, Start, Run and Stop.
  std::mutex running_mu_;
  // The entry lock: guards entries_, next_id_, running_, generation_, loop_active_ and
  // every entry's fields. running_ changes only with running_mu_ held as well, except
  // when a loop ends by a fault.
  const std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
  std::vector<EntryPtr> entries_;
  EntryID next_id_ = 0;
  bool running_ = false;
  // Counts the Starts and Runs; a Stop names the one it ends, so a Stop that a loop
  // ended by a fault never took cannot end the loop after it.
  uint64_t generation_ = 0;
  bool loop_active_ = false;
  std::condition_variable loop_ended_;

  const Chain chain_;
  const std::shared_ptr<Logger> logger_;
  const sched::Location location_;
  const std::shared_ptr<ScheduleParser> parser_;
  const Submitter submit_;
  const std::shared_ptr<sched::Clock> clock_;
  Inbox inbox_;
  // Counts jobs being handed to the pool.
  WaitGroup job_waiter_;
};

// A scheduler that is not running: no entries, the default logger, the local zone, the
// standard parser, pool::Submit, the system clock, then the options applied in order.
std::shared_ptr<Cron> New(std::vector<Option> options = {});

}  // namespace vorq::sched
