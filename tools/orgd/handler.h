// What vorq-orgd answers, and the record it keeps of every request.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace vorq::orgd {

struct Settings {
  std::string token;            // the only Authorization value accepted
  std::string blacklist_path;   // JSON array of rows, read for every request
  std::string control_path;     // the fault mode, read for every request
  std::FILE* record = nullptr;  // one JSON line per request
};

class Handler {
 public:
  explicit Handler(Settings settings) : settings_(std::move(settings)) {}

  // Answers one request. The record line is written before the reply leaves, so a
  // client that has its answer can read the record at once.
  void Serve(const httplib::Request& req, httplib::Response& res);

  // Ends every slow reply still waiting; the server is shutting down.
  void Stop();

 private:
  // Numbers the record and appends it as one line.
  void Record(nlohmann::json& record);
  // Waits `seconds` or until Stop.
  void Delay(int seconds);

  Settings settings_;
  std::mutex mu_;  // guards the record file, the sequence number and stopping_
  std::condition_variable stopped_;
  bool stopping_ = false;
  long seq_ = 0;
};

}  // namespace vorq::orgd
