#include "lib/pool/pool.h"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "lib/pool/background_task.h"
#include "lib/pool/worker_queue.h"

namespace vorq::pool {

namespace {
constexpr std::chrono::milliseconds kTicktockPeriod(500);
constexpr std::chrono::seconds kDefaultExpiry(1);
constexpr std::chrono::milliseconds kReleasePoll(10);
}  // namespace

// Ended workers leave their records here and new workers take them, saving the task
// queue's allocation. It may drop records: nothing depends on getting one back.
class workerCache {
 public:
  explicit workerCache(Pool* pool) : pool_(pool) {}

  std::shared_ptr<goWorker> Get() {
    {
      std::lock_guard lk(mu_);
      if (!free_.empty()) {
        std::shared_ptr<goWorker> w = std::move(free_.back());
        free_.pop_back();
        return w;
      }
    }
    return std::make_shared<goWorker>(pool_, workerChanCap());
  }

  void Put(std::shared_ptr<goWorker> w) {
    std::lock_guard lk(mu_);
    if (free_.size() < kKeep) free_.push_back(std::move(w));
  }

 private:
  static constexpr size_t kKeep = 256;
  Pool* const pool_;
  std::mutex mu_;
  std::vector<std::shared_ptr<goWorker>> free_;
};

Pool::Pool(token, int32_t capacity, Options options)
    : capacity_(capacity),
      lock_(spinlock::NewSpinLock()),
      workerCache_(std::make_unique<workerCache>(this)),
      now_(Clock::now().time_since_epoch().count()),
      options_(std::move(options)) {}

Pool::~Pool() {
  std::lock_guard g(bg_mu_);
  stopBackground();
}

std::pair<std::shared_ptr<Pool>, Error> NewPool(int size, std::vector<Option> option_list) {
  const int32_t capacity = size <= 0 ? -1 : size;
  Options options = loadOptions(option_list);
  if (!options.DisablePurge) {
    if (options.ExpiryDuration < std::chrono::nanoseconds::zero()) return {nullptr, ErrInvalidExpiry};
    if (options.ExpiryDuration == std::chrono::nanoseconds::zero()) options.ExpiryDuration = kDefaultExpiry;
  }
  if (!options.Logger) options.Logger = DefaultLogger();
  if (options.PreAlloc && capacity == -1) return {nullptr, ErrNegativePreAlloc};

  try {
    auto p = std::make_shared<Pool>(Pool::token{}, capacity, std::move(options));
    p->workers_ = newWorkerQueue(p->options_.PreAlloc ? queueType::loop : queueType::stack, capacity);
    std::lock_guard g(p->bg_mu_);
    p->goPurge();
    p->goTicktock();
    if ((!p->options_.DisablePurge && !p->stopPurge_) || !p->stopTicktock_) {
      p->stopBackground();
      return {nullptr, Error("pool: cannot start the pool's background threads", true)};
    }
    return {p, Error()};
  } catch (const std::bad_alloc&) {
    return {nullptr, Error("pool: out of memory for the idle queue")};
  } catch (const std::length_error&) {
    return {nullptr, Error("pool: out of memory for the idle queue")};
  }
}

int Pool::Free() const {
  const int cap = Cap();
  if (cap < 0) return -1;
  return cap - Running();
}

Error Pool::Submit(Task task) {
  if (IsClosed()) return ErrPoolIsClosed;
  // Calling nothing is a fault of the task: the worker reports it like any other.
  if (!task) task = [] { throw std::bad_function_call(); };
  std::shared_ptr<worker> w;
  Error err = retrieveWorker(w);
  if (w) w->inputFunc(std::move(task));
  return err;
}

Error Pool::retrieveWorker(std::shared_ptr<worker>& out) {
  std::unique_lock lk(*lock_);
  bool yielded = false;
  for (;;) {
    if ((out = workers_->detach())) return {};

    const int32_t cap = Cap();
    const bool room = cap == -1 || running_.load() < cap;
    if (!room &&
        (options_.Nonblocking || (options_.MaxBlockingTasks != 0 && waiting_.load() >= options_.MaxBlockingTasks))) {
      return ErrTooManyBlocked;
    }
    if (!yielded && !options_.Nonblocking && running_.load() > 0) {
      // Every worker is busy. On a loaded machine the one that shares this processor is
      // usually a task away from coming back: let it run once before paying for a new
      // thread or a sleep. Under a burst the pool then stays near one worker per
      // processor instead of growing by one per task in flight. A Nonblocking pool
      // promised its callers never to wait, so it goes straight on.
      yielded = true;
      lk.unlock();
      std::this_thread::yield();
      lk.lock();
      if (IsClosed()) return ErrPoolIsClosed;
      continue;
    }
    if (room) return startWorker(lk, out);

    // Looked at under the lock that Release takes after closing: a Release that came
    // after Submit's own check either shows here or wakes the wait below.
    if (IsClosed()) return ErrPoolIsClosed;
    waiting_.fetch_add(1);
    cond_.wait(lk);
    waiting_.fetch_sub(1);
    if (IsClosed()) return ErrPoolIsClosed;
  }
}

Error Pool::startWorker(std::unique_lock<spinlock::Locker>& lk, std::shared_ptr<worker>& out) {
  // Counted here under the lock, not by the new thread: two submitters that both saw
  // room cannot both start a worker, so the capacity holds under contention.
  running_.fetch_add(1);
  lk.unlock();
  std::shared_ptr<goWorker> w;
  Error err;
  try {
    w = workerCache_->Get();
    err = w->run();
  } catch (const std::bad_alloc&) {
    err = Error("pool: out of memory for a new worker", true);
  }
  if (err) {
    // The caller drops the task: say so where an administrator will see it.
    options_.Logger->Printf("cannot run a task: %v\n", err);
    lk.lock();
    running_.fetch_sub(1);
    if (waiting_.load() > 0) cond_.notify_one();
    return err;
  }
  out = std::move(w);
  return {};
}

bool Pool::revertWorker(const std::shared_ptr<goWorker>& w) {
  const int32_t cap = Cap();
  if ((cap > 0 && running_.load() > cap) || IsClosed()) {
    if (waiting_.load() > 0) cond_.notify_all();
    return false;
  }
  w->lastUsed_ = now();

  std::lock_guard lk(*lock_);
  if (IsClosed()) return false;
  if (workers_->insert(w)) return false;
  // waiting_ only grows under the lock, so a submitter about to wait is counted here.
  if (waiting_.load() > 0) cond_.notify_one();
  return true;
}

void Pool::workerDone(std::shared_ptr<goWorker> w, std::exception_ptr fault, const std::string& trace) {
  workerCache_->Put(std::move(w));
  {
    // Under the lock: a submitter that saw the pool full is then either still before its
    // look at running_ or already waiting for this signal.
    std::lock_guard lk(*lock_);
    if (fault) reporting_.fetch_add(1);
    running_.fetch_sub(1);
    if (waiting_.load() > 0) cond_.notify_one();
  }
  if (!fault) return;
  // Reported once the slot is free: a handler that submits to a full pool (one of
  // capacity 1 above all) would otherwise wait for the very slot it holds.
  reportFault(fault, trace);
  reporting_.fetch_sub(1);
}

void Pool::reportFault(std::exception_ptr fault, const std::string& trace) {
  try {
    if (options_.PanicHandler) {
      options_.PanicHandler(fault);
    } else {
      options_.Logger->Printf("worker exits from panic: %v\n%s\n", FaultText(fault), trace);
    }
  } catch (...) {
    // A handler that throws must not take the process down either.
    try {
      DefaultLogger()->Printf("fault handler failed: %v\n", FaultText(std::current_exception()));
    } catch (...) {
    }
  }
}

bool Pool::purgeStaleWorkers(workerList& scratch) {
  if (IsClosed()) return false;
  bool dormant = false;
  {
    std::lock_guard lk(*lock_);
    const workerList& expired = workers_->refresh(options_.ExpiryDuration);
    scratch.assign(expired.begin(), expired.end());
    const int32_t n = running_.load();
    dormant = n == 0 || n == static_cast<int32_t>(scratch.size());
  }
  // Outside the lock: with a hand-over queue each stop marker waits for its worker.
  for (auto& w : scratch) w->finish();
  scratch.clear();
  if (dormant && waiting_.load() > 0) {
    std::lock_guard lk(*lock_);
    cond_.notify_all();
  }
  return true;
}

bool Pool::ticktock() {
  if (IsClosed()) return false;
  now_.store(Clock::now().time_since_epoch().count());
  return true;
}

void Pool::goPurge() {
  if (options_.DisablePurge) return;
  try {
    auto scratch = std::make_shared<workerList>();
    stopPurge_ = std::make_unique<backgroundTask>(
        options_.ExpiryDuration, [this, scratch] { return purgeStaleWorkers(*scratch); }, purgeDone_);
  } catch (const std::exception& e) {
    purgeDone_.store(1);
    options_.Logger->Printf("cannot start the purge task: %v\n", e.what());
  }
}

void Pool::goTicktock() {
  now_.store(Clock::now().time_since_epoch().count());
  try {
    stopTicktock_ = std::make_unique<backgroundTask>(
        kTicktockPeriod, [this] { return ticktock(); }, ticktockDone_);
  } catch (const std::exception& e) {
    ticktockDone_.store(1);
    options_.Logger->Printf("cannot start the clock task: %v\n", e.what());
  }
}

void Pool::stopBackground() {
  if (stopPurge_) {
    stopPurge_->Stop();
    stopPurge_.reset();
  }
  if (stopTicktock_) {
    stopTicktock_->Stop();
    stopTicktock_.reset();
  }
}

void Pool::Tune(int size) {
  const int32_t cap = Cap();
  if (cap == -1 || size <= 0 || size == cap || options_.PreAlloc) return;
  capacity_.store(size);
  if (size <= cap) return;  // surplus workers end as they finish (revertWorker)
  // Under the lock: a submitter that judged the old capacity is waiting by now.
  std::lock_guard lk(*lock_);
  if (size - cap == 1) {
    cond_.notify_one();
  } else {
    cond_.notify_all();
  }
}

void Pool::Release() {
  {
    std::lock_guard g(bg_mu_);
    int32_t expected = kOpen;
    if (!state_.compare_exchange_strong(expected, kClosed)) return;
    stopBackground();
  }
  std::lock_guard lk(*lock_);
  workers_->reset();
  cond_.notify_all();
}

Error Pool::ReleaseTimeout(std::chrono::nanoseconds timeout) {
  {
    std::lock_guard g(bg_mu_);
    if (IsClosed() || (!options_.DisablePurge && !stopPurge_) || !stopTicktock_) return ErrPoolIsClosed;
  }
  Release();
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (Running() == 0 && reporting_.load() == 0 && (options_.DisablePurge || purgeDone_.load() == 1) &&
        ticktockDone_.load() == 1) {
      return {};
    }
    std::this_thread::sleep_for(kReleasePoll);
  }
  return ErrReleaseTimeout;
}

void Pool::Reboot() {
  std::lock_guard g(bg_mu_);
  int32_t expected = kClosed;
  if (!state_.compare_exchange_strong(expected, kOpen)) return;
  purgeDone_.store(0);
  goPurge();
  ticktockDone_.store(0);
  goTicktock();
}

const std::shared_ptr<Pool>& Default() {
  // Never destroyed: its workers and background threads live as long as the process.
  static const auto* pool = [] {
    auto [p, err] = NewPool(kDefaultPoolSize);
    if (err) {
      DefaultLogger()->Printf("cannot make the default pool: %v\n", err);
      std::abort();
    }
    return new std::shared_ptr<Pool>(std::move(p));
  }();
  return *pool;
}

Error Submit(Task task) { return Default()->Submit(std::move(task)); }

}  // namespace vorq::pool
