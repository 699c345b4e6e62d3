// Jobs, and the wrappers a scheduler puts around every job it is given.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorq::sched {

class Job {
 public:
  virtual ~Job() = default;
  virtual std::string Name() const = 0;
  virtual void Run() = 0;
};

// A named function as a job.
class FuncJob final : public Job {
 public:
  FuncJob(std::string name, std::function<void()> f) : n_(std::move(name)), f_(std::move(f)) {}
  std::string Name() const override { return n_; }
  void Run() override { f_(); }

 private:
  std::string n_;
  std::function<void()> f_;
};

// Takes a job, gives one that wraps it (to log, to skip while busy, to recover ...).
using JobWrapper = std::function<std::shared_ptr<Job>(std::shared_ptr<Job>)>;

struct Chain {
  std::vector<JobWrapper> wrappers;

  // The job inside every wrapper, the first wrapper outermost.
  std::shared_ptr<Job> Then(std::shared_ptr<Job> job) const {
    for (auto it = wrappers.rbegin(); it != wrappers.rend(); ++it) job = (*it)(std::move(job));
    return job;
  }
};

}  // namespace vorq::sched
