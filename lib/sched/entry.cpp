/*
 * Gives locked access to a scheduler entry and decides whether a reference names a given entry.
 * Each accessor copies one field while holding the lock shared with the scheduler, so an update
 * may fall between two calls. Changes take another route: Update hands them to the scheduler.
 */
#include "lib/sched/entry.h"

#include "lib/sched/cron.h"

namespace vorq::sched {

// ID() and Name() each take the entry lock, which is not recursive, so the caller must not hold
// it.
EntryRef::EntryRef(const Entry& entry) : v_(Key{entry.ID(), entry.Name()}) {}

bool EntryRef::Matches(EntryID id, const std::string& name) const {
  if (const EntryID* want = std::get_if<EntryID>(&v_)) return *want == id;
  if (const std::string* want = std::get_if<std::string>(&v_)) return *want == name;
  const Key& key = std::get<Key>(v_);
  // Both must agree: a reference made from entry 3 "backup" stops matching once that entry is
  // renamed.
  return key.id == id && key.name == name;
}

void FormatValue(std::string& out, const EntryRef& ref, const format::Spec& spec) {
  if (const EntryID* id = ref.id()) {
    format::AppendValue(out, *id, spec);
  } else if (const std::string* name = ref.name()) {
    format::AppendValue(out, *name, spec);
  } else {
    const auto& key = std::get<EntryRef::Key>(ref.v_);
    format::RecordPrinter(out, spec).Field("ID", key.id).Field("Name", key.name);
  }
}

Entry::Entry(std::weak_ptr<Cron> c, std::shared_ptr<std::mutex> mu, EntryID id, std::string name,
             std::shared_ptr<sched::Schedule> schedule, std::shared_ptr<sched::Job> wrapped_job,
             std::shared_ptr<sched::Job> job)
    : c_(std::move(c)),
      mu_(std::move(mu)),
      id_(id),
      name_(std::move(name)),
      schedule_(std::move(schedule)),
      wrapped_job_(std::move(wrapped_job)),
      job_(std::move(job)) {}

EntryID Entry::ID() const {
  std::lock_guard lock(*mu_);
  return id_;
}

std::string Entry::Name() const {
  std::lock_guard lock(*mu_);
  return name_;
}

std::shared_ptr<sched::Schedule> Entry::Schedule() const {
  std::lock_guard lock(*mu_);
  return schedule_;
}

Time Entry::Next() const {
  std::lock_guard lock(*mu_);
  return next_;
}

Time Entry::Prev() const {
  std::lock_guard lock(*mu_);
  return prev_;
}

std::shared_ptr<sched::Job> Entry::WrappedJob() const {
  std::lock_guard lock(*mu_);
  return wrapped_job_;
}

std::shared_ptr<sched::Job> Entry::Job() const {
  std::lock_guard lock(*mu_);
  return job_;
}

void Entry::Update(const std::vector<UpdateValue>& values) {
  // The local pointer keeps the scheduler alive during the call, and mu_ is not held here.
  // shared_from_this() needs an entry already owned by a shared_ptr.
  if (const std::shared_ptr<Cron> c = c_.lock()) c->update(shared_from_this(), values);
}

}  // namespace vorq::sched
