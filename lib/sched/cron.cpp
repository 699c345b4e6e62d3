#include "lib/sched/cron.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <chrono>
#include <type_traits>

#include "lib/pool/pool.h"

namespace vorq::sched {
namespace {

// How long the loop sleeps when nothing is scheduled: in effect, until a message comes.
constexpr std::chrono::nanoseconds kIdle = std::chrono::hours{100000};

// A new version-1 UUID in its 36-character lower-case text form.
std::string newName() {
  uuid_t id;
  uuid_generate_time(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

// Runs a function when the scope ends, also by an exception.
template <class F>
class AtExit {
 public:
  explicit AtExit(F f) : f_(std::move(f)) {}
  ~AtExit() { f_(); }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  F f_;
};

}  // namespace

Option WithChain(std::vector<JobWrapper> wrappers) {
  return [wrappers = std::move(wrappers)](Options& o) { o.chain = Chain{wrappers}; };
}
Option WithLogger(std::shared_ptr<Logger> logger) {
  return [logger = std::move(logger)](Options& o) { o.logger = logger; };
}
Option WithLocation(sched::Location location) {
  return [location](Options& o) { o.location = location; };
}
Option WithParser(std::shared_ptr<ScheduleParser> parser) {
  return [parser = std::move(parser)](Options& o) { o.parser = parser; };
}
Option WithSubmitter(Submitter submit) {
  return [submit = std::move(submit)](Options& o) { o.submit = submit; };
}
Option WithClock(std::shared_ptr<sched::Clock> clock) {
  return [clock = std::move(clock)](Options& o) { o.clock = clock; };
}

std::shared_ptr<Cron> New(std::vector<Option> options) {
  Options o{Chain{},
            DefaultLogger(),
            Location::Local(),
            std::make_shared<Parser>(),
            [](std::function<void()> task) { return pool::Submit(std::move(task)); },
            SystemClock()};
  for (const Option& option : options) option(o);
  auto cron = std::make_shared<Cron>(Cron::token{}, std::move(o));
  cron->clock_->Watch([weak = std::weak_ptr<Cron>(cron)] {
    if (const auto self = weak.lock()) self->inbox_.Wake();
  });
  return cron;
}

Cron::Cron(token, Options options)
    : chain_(std::move(options.chain)),
      logger_(std::move(options.logger)),
      location_(options.location),
      parser_(std::move(options.parser)),
      submit_(std::move(options.submit)),
      clock_(std::move(options.clock)) {}

bool Cron::byTime(const EntryPtr& a, const EntryPtr& b) {
  if (a->next_.IsZero()) return false;
  return b->next_.IsZero() || a->next_.Before(b->next_);
}

EntryPtr Cron::AddFunc(std::string_view spec, std::function<void()> f) {
  auto [schedule, err] = parser_->Parse(spec);
  if (err) return nullptr;
  return AddJob(std::move(schedule), newName(), std::move(f));
}

void Cron::AddHandlerFunc(std::string name, std::string_view spec, std::function<void()> f) {
  AddHandlerFuncSync(std::move(name), spec, std::move(f));
}

EntryPtr Cron::AddHandlerFuncSync(std::string name, std::string_view spec, std::function<void()> f) {
  auto [schedule, err] = parser_->Parse(spec);
  if (err) return nullptr;
  return AddJob(std::move(schedule), std::move(name), std::move(f));
}

EntryPtr Cron::AddJob(std::shared_ptr<Schedule> schedule, std::string name, std::function<void()> f) {
  std::lock_guard running_lock(running_mu_);
  auto job = std::make_shared<FuncJob>(name, f);
  std::shared_ptr<sched::Job> wrapped = chain_.Then(std::make_shared<FuncJob>(name, std::move(f)));
  EntryPtr entry;
  {
    std::lock_guard lock(*mu_);
    for (const EntryPtr& e : entries_) {
      if (e->name_ == name) return e;
    }
    entry.reset(new sched::Entry(weak_from_this(), mu_, ++next_id_, std::move(name), std::move(schedule),
                                 std::move(wrapped), std::move(job)));
    // In the list at once, so that a second add of the name finds it and a remove
    // reaches it; the loop, if running, gives it its next time.
    entries_.push_back(entry);
    if (!running_) return entry;
  }
  inbox_.Put(Inbox::Add{entry});
  return entry;
}

void Cron::HandlerReset(std::string_view name, std::vector<UpdateValue> values) {
  std::lock_guard running_lock(running_mu_);
  EntryPtr found;
  {
    std::lock_guard lock(*mu_);
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const EntryPtr& e) { return e->name_ == name; });
    if (it == entries_.end()) return;
    found = *it;
  }
  submit_([found, values = std::move(values)] { found->Update(values); });
}

std::vector<EntryPtr> Cron::Entries() const {
  std::lock_guard lock(*mu_);
  return entries_;
}

EntryPtr Cron::Entry(const EntryRef& ref) const {
  std::lock_guard lock(*mu_);
  for (const EntryPtr& e : entries_) {
    if ((ref.id() && *ref.id() == e->id_) || (ref.name() && *ref.name() == e->name_)) return e;
  }
  return nullptr;
}

void Cron::Remove(const EntryRef& ref) {
  {
    std::lock_guard lock(*mu_);
    removeEntry(ref);
    if (!running_) return;
  }
  inbox_.Put(Inbox::Remove{ref});
}

void Cron::removeEntry(const EntryRef& ref) {
  std::vector<EntryPtr> kept;
  kept.reserve(entries_.size());
  for (EntryPtr& e : entries_) {
    if (!ref.Matches(e->id_, e->name_)) kept.push_back(std::move(e));
  }
  entries_ = std::move(kept);
}

void Cron::Start() {
  std::lock_guard running_lock(running_mu_);
  uint64_t generation = 0;
  {
    std::lock_guard lock(*mu_);
    if (running_) return;
    running_ = true;
    generation = ++generation_;
  }
  bool handed_over = false;
  // With no loop the scheduler must not count as running, whether the hand-over failed
  // or threw: messages would pile up with nobody to take them, and Start would never
  // try again.
  const AtExit undo([&] {
    if (handed_over) return;
    std::lock_guard lock(*mu_);
    running_ = false;
  });
  handed_over = !submit_([self = shared_from_this(), generation] { self->run(generation); });
}

void Cron::Run() {
  uint64_t generation = 0;
  {
    std::lock_guard running_lock(running_mu_);
    std::lock_guard lock(*mu_);
    if (running_) return;
    running_ = true;
    generation = ++generation_;
  }
  run(generation);
}

std::shared_ptr<Completion> Cron::Stop() {
  std::lock_guard running_lock(running_mu_);
  bool was_running;
  uint64_t generation;
  {
    std::lock_guard lock(*mu_);
    was_running = running_;
    running_ = false;
    generation = generation_;
  }
  if (was_running) inbox_.Put(Inbox::Stop{generation});
  auto done = std::make_shared<Completion>();
  std::function<void()> signal = [self = shared_from_this(), done] {
    self->job_waiter_.Wait();
    done->Set();
  };
  // A pool that refuses the task must not leave the caller waiting forever.
  if (submit_(signal)) signal();
  return done;
}

void Cron::startJob(const std::shared_ptr<sched::Job>& job) {
  job_waiter_.Add();
  // Also when the hand-over throws: a Stop waiting for this count would wait forever.
  const AtExit done([this] { job_waiter_.Done(); });
  // A refused job is an activation lost; the entry's next time has moved on regardless.
  submit_([job] { job->Run(); });
}

void Cron::update(const EntryPtr& entry, const std::vector<UpdateValue>& values) {
  // Parse first: the parser needs no lock.
  std::vector<std::pair<std::shared_ptr<Schedule>, Error>> parsed(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (const std::string* text = std::get_if<std::string>(&values[i])) parsed[i] = parser_->Parse(*text);
  }

  bool changed = false;
  {
    std::lock_guard lock(*mu_);
    sched::Entry& e = *entry;
    const auto replaceJob = [&](std::shared_ptr<sched::Job> job) {
      e.wrapped_job_ = chain_.Then(job);
      e.job_ = std::move(job);
    };
    for (size_t i = 0; i < values.size(); ++i) {
      std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>) {
              if (parsed[i].second) {
                e.name_ = v;
              } else {
                e.schedule_ = parsed[i].first;
                changed = true;
              }
            } else if constexpr (std::is_same_v<V, EntryID>) {
              e.id_ = v;
            } else if constexpr (std::is_same_v<V, std::function<void()>>) {
              if (v) replaceJob(std::make_shared<FuncJob>(e.name_, v));
            } else if (v) {
              replaceJob(v);
            }
          },
          values[i]);
    }
    if (!changed || !running_) return;
  }
  inbox_.Put(Inbox::Change{entry});
}

void Cron::run(uint64_t generation) {
  std::unique_lock lock(*mu_);
  loop_ended_.wait(lock, [&] { return !loop_active_ || generation_ != generation; });
  // Stopped and started again before this loop got going: the later loop is the one.
  if (generation_ != generation) return;
  loop_active_ = true;
  // However the loop ends. After a fault the scheduler no longer counts as running
  // (unless a later Start already runs again), so that Start brings the loop back and
  // the next loop does not wait for this one for ever.
  const AtExit ended([&] {
    if (!lock.owns_lock()) lock.lock();
    if (generation_ == generation) running_ = false;
    loop_active_ = false;
    loop_ended_.notify_all();
  });

  logger_->Infof("start", {});
  Time now = Now();
  for (const EntryPtr& e : entries_) {
    e->next_ = e->schedule_->Next(now);
    logger_->Infof("schedule", {"now", now, "entry", e->id_, "next", e->next_});
  }

  for (;;) {
    std::sort(entries_.begin(), entries_.end(), byTime);
    // Measured from the loop's own now, so a slow turn shortens the wait. Never longer
    // than the idle wait: a far deadline would overflow a 32-bit time_t in the wait, and
    // waking early only re-arms the timer.
    const std::chrono::nanoseconds wait = entries_.empty() || entries_.front()->next_.IsZero()
                                              ? kIdle
                                              : std::min(kIdle, entries_.front()->next_.instant() - now.instant());
    const auto deadline = std::chrono::steady_clock::now() + wait;
    lock.unlock();
    Inbox::Message message = inbox_.Take(deadline);
    lock.lock();

    if (const auto* stop = std::get_if<Inbox::Stop>(&message)) {
      if (stop->generation == generation) break;
      continue;  // meant for a loop that ended by a fault before taking it
    }
    if (std::holds_alternative<Inbox::Timer>(message)) {
      now = Now();
      logger_->Infof("wake", {"now", now});
      std::vector<std::shared_ptr<sched::Job>> due;
      for (size_t i = 0; i < entries_.size(); ++i) {
        sched::Entry& e = *entries_[i];
        if (e.next_.IsZero() || e.next_.After(now)) break;
        due.push_back(e.wrapped_job_);
        e.prev_ = e.next_;
        e.next_ = e.schedule_->Next(now);
        logger_->Infof("run", {"now", now, "entry", e.name_, "next", e.next_, "schedule", e.schedule_->String()});
        if (e.next_.Equal(now)) {
          // The schedule has ended. Entries still due run on the next turn, whose timer
          // fires at once.
          removeEntry(EntryRef(std::string(e.name_)));
          break;
        }
      }
      lock.unlock();
      for (const auto& job : due) startJob(job);
      lock.lock();
    } else if (const auto* add = std::get_if<Inbox::Add>(&message)) {
      now = Now();
      sched::Entry& e = *add->entry;
      // A loop that started after the add has given the entry its time already.
      if (e.next_.IsZero()) {
        e.next_ = e.schedule_->Next(now);
        logger_->Infof("added", {"now", now, "entry", e.id_, e.name_, "next", e.next_});
      }
    } else if (const auto* remove = std::get_if<Inbox::Remove>(&message)) {
      now = Now();
      logger_->Infof("removed", {"entry", remove->ref});
    } else if (const auto* change = std::get_if<Inbox::Change>(&message)) {
      now = Now();
      sched::Entry& e = *change->entry;
      e.next_ = e.schedule_->Next(now);
      logger_->Infof("update", {"now", now, "entry", e.name_, "next", e.next_});
    }
  }

  logger_->Infof("stop", {});
}

}  // namespace vorq::sched
