// Throughput of the worker pool: 1,000,000 short tasks submitted from 1 and from 4
// threads, against a thread per task and against std::async. Each run ends when every
// task has run. After the runs a summary prints tasks per second (the median when the
// runs are repeated) and the pool's ratio to each baseline. A last run measures the idle
// cost: wake-ups of an idle pool.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/pool/pool.h"

namespace {

constexpr int kTasks = 1000000;
// A thread per task keeps at most this many threads of each submitter unjoined, so that
// stacks are given back while the run goes on.
constexpr size_t kWindow = 256;

// Counts finished tasks; the last one wakes the measuring thread.
class Countdown {
 public:
  explicit Countdown(int n) : left_(n) {}
  void Done() {
    if (left_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard lk(mu_);
      zero_ = true;
      cv_.notify_all();
    }
  }
  void Wait() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return zero_; });
  }

 private:
  std::atomic<int> left_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool zero_ = false;
};

// Runs `submit(n, countdown)` on `submitters` threads, n tasks each, until all have run.
template <class Submit>
void RunTasks(benchmark::State& state, Submit submit) {
  const int submitters = static_cast<int>(state.range(0));
  const int each = kTasks / submitters;
  for (auto _ : state) {
    Countdown countdown(each * submitters);
    std::vector<std::thread> threads;
    for (int s = 0; s < submitters; ++s) threads.emplace_back([&] { submit(each, countdown); });
    for (auto& t : threads) t.join();
    countdown.Wait();
  }
  state.counters["tasks/s"] =
      benchmark::Counter(static_cast<double>(each * submitters), benchmark::Counter::kIsIterationInvariantRate);
}

// The tasks on a new pool of `size` workers; the live workers at the end as a counter.
void RunOnPool(benchmark::State& state, int size) {
  auto [p, err] = vorq::pool::NewPool(size);
  if (err) {
    state.SkipWithError(err.message().c_str());
    return;
  }
  RunTasks(state, [&p = p](int n, Countdown& c) {
    for (int i = 0; i < n; ++i) {
      if (p->Submit([&c] { c.Done(); })) c.Done();  // refused: count it, or the run hangs
    }
  });
  state.counters["workers"] = p->Running();
  p->ReleaseTimeout(std::chrono::seconds(10));
}

// The default pool's settings: capacity 2147483647, default options.
void BM_Pool(benchmark::State& state) { RunOnPool(state, vorq::pool::kDefaultPoolSize); }

// As many workers as processors: submitters wait for workers to come back.
void BM_PoolCapped(benchmark::State& state) { RunOnPool(state, static_cast<int>(std::thread::hardware_concurrency())); }

void BM_ThreadPerTask(benchmark::State& state) {
  RunTasks(state, [](int n, Countdown& c) {
    std::deque<std::thread> live;
    for (int i = 0; i < n; ++i) {
      if (live.size() == kWindow) {
        live.front().join();
        live.pop_front();
      }
      live.emplace_back([&c] { c.Done(); });
    }
    for (auto& t : live) t.join();
  });
}

void BM_StdAsync(benchmark::State& state) {
  RunTasks(state, [](int n, Countdown& c) {
    std::deque<std::future<void>> live;
    for (int i = 0; i < n; ++i) {
      if (live.size() == kWindow) {
        live.front().wait();
        live.pop_front();
      }
      live.push_back(std::async(std::launch::async, [&c] { c.Done(); }));
    }
  });
}

// Context switches of every thread of this process so far.
long ContextSwitches() {
  long total = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        total += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  closedir(dir);
  return total;
}

void BM_IdleWakeups(benchmark::State& state) {
  // A pool with some idle workers and its clock and purge tasks; nothing submitted while
  // measuring. An idle worker sleeps until a task or its purge: it adds nothing.
  auto [p, err] =
      vorq::pool::NewPool(vorq::pool::kDefaultPoolSize, {vorq::pool::WithExpiryDuration(std::chrono::hours(1))});
  if (err) {
    state.SkipWithError(err.message().c_str());
    return;
  }
  Countdown warm(8);
  for (int i = 0; i < 8; ++i) p->Submit([&warm] { warm.Done(); });
  warm.Wait();
  const auto period = std::chrono::seconds(3);
  long switches = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the warm-up settle
    const long before = ContextSwitches();
    std::this_thread::sleep_for(period);
    switches = ContextSwitches() - before - 2;  // the measuring thread's own sleep and wake
  }
  state.counters["idle workers"] = p->Running();
  state.counters["wakeups/s"] = static_cast<double>(switches) / 3.0;
  p->ReleaseTimeout(std::chrono::seconds(10));
}

// Prints the summary after the console table: tasks per second and ratios.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only for a terminal, so a saved report stays plain text.
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  // With repetitions the median of each benchmark's runs stands for it: the machine's
  // load changes over a run of minutes, and a single pass mostly measures that.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      auto it = r.counters.find("tasks/s");
      if (it == r.counters.end()) continue;
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
        rates_[r.run_name.str()] = it->second.value;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-36s %14s %12s %12s\n", "run", "tasks/s", "x thread", "x async");
    for (const char* kind : {"BM_Pool", "BM_PoolCapped", "BM_ThreadPerTask", "BM_StdAsync"}) {
      for (int s : {1, 4}) {
        const std::string suffix = "/submitters:" + std::to_string(s) + "/iterations:1/real_time";
        const double rate = Rate(kind + suffix);
        if (rate <= 0) continue;
        const double thread = Rate("BM_ThreadPerTask" + suffix);
        const double async = Rate("BM_StdAsync" + suffix);
        std::printf("%-36s %14.0f %12.1f %12.1f\n", (std::string(kind) + "/" + std::to_string(s)).c_str(), rate,
                    thread > 0 ? rate / thread : 0.0, async > 0 ? rate / async : 0.0);
      }
    }
  }

 private:
  double Rate(const std::string& name) const {
    auto it = rates_.find(name);
    return it == rates_.end() ? 0 : it->second;
  }
  std::map<std::string, double> rates_;
};

#define TASK_BENCH(fn) \
  BENCHMARK(fn)->ArgName("submitters")->Arg(1)->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)
TASK_BENCH(BM_Pool);
TASK_BENCH(BM_PoolCapped);
TASK_BENCH(BM_ThreadPerTask);
TASK_BENCH(BM_StdAsync);
BENCHMARK(BM_IdleWakeups)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
