// Entries of a scheduler: a named schedule with the job it runs.
//
// An entry is shared between its scheduler and the callers that hold it. Its fields are
// read through the accessors, which take the scheduler's entry lock, so a caller may
// look at an entry while the scheduler's loop is updating it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "lib/base/format.h"
#include "lib/sched/cron_time.h"
#include "lib/sched/job.h"
#include "lib/sched/schedule.h"

namespace vorq::sched {

// Given out from 1 upwards by each scheduler; 0 means no entry. A machine word, as wide
// as a pointer.
using EntryID = std::intptr_t;

class Cron;
class Entry;
using EntryPtr = std::shared_ptr<Entry>;

// What Cron::Remove and Cron::Entry take: an ID, a name, or an entry, which matches by
// its ID and name as they were when the reference was made.
class EntryRef {
 public:
  EntryRef(EntryID id) : v_(id) {}
  EntryRef(std::string name) : v_(std::move(name)) {}
  EntryRef(const char* name) : v_(std::string(name)) {}
  EntryRef(const Entry& entry);
  EntryRef(const EntryPtr& entry) : EntryRef(*entry) {}

  const EntryID* id() const { return std::get_if<EntryID>(&v_); }
  const std::string* name() const { return std::get_if<std::string>(&v_); }
  bool Matches(EntryID id, const std::string& name) const;

  friend void FormatValue(std::string& out, const EntryRef& ref, const format::Spec& spec);

 private:
  struct Key {
    EntryID id;
    std::string name;
  };
  std::variant<EntryID, std::string, Key> v_;
};

// One change made by Entry::Update:
//   text      a spec that parses becomes the schedule, anything else the name
//   EntryID   the new ID
//   function  the new job, named after the entry
//   Job       the new job
// A new job also becomes the job that runs, wrapped by the scheduler's chain.
using UpdateValue = std::variant<std::string, EntryID, std::function<void()>, std::shared_ptr<Job>>;

class Entry : public std::enable_shared_from_this<Entry> {
 public:
  EntryID ID() const;
  bool Valid() const { return ID() != 0; }
  std::string Name() const;
  std::shared_ptr<sched::Schedule> Schedule() const;
  // The next activation; the zero time while the entry is not scheduled.
  Time Next() const;
  // The last activation; the zero time until the entry first runs.
  Time Prev() const;
  // The job as the scheduler runs it, inside the chain's wrappers.
  std::shared_ptr<sched::Job> WrappedJob() const;
  // The job as it was handed in.
  std::shared_ptr<sched::Job> Job() const;

  // Applies the values in order (see UpdateValue). A new schedule gets its next time
  // from the running scheduler at once, or when the scheduler next starts. Does nothing
  // once the scheduler is gone.
  void Update(const std::vector<UpdateValue>& values);

 private:
  friend class Cron;
  Entry(std::weak_ptr<Cron> c, std::shared_ptr<std::mutex> mu, EntryID id, std::string name,
        std::shared_ptr<sched::Schedule> schedule, std::shared_ptr<sched::Job> wrapped_job,
        std::shared_ptr<sched::Job> job);

  const std::weak_ptr<Cron> c_;
  // The owning scheduler's entry lock; guards every field below.
  const std::shared_ptr<std::mutex> mu_;
  EntryID id_;
  std::string name_;
  std::shared_ptr<sched::Schedule> schedule_;
  Time next_;
  Time prev_;
  std::shared_ptr<sched::Job> wrapped_job_;
  std::shared_ptr<sched::Job> job_;
};

}  // namespace vorq::sched
