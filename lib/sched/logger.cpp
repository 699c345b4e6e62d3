/*
 * Builds one line of text from a message and its values and hands it to a printer function. Info
 * and error events share that path, but info can be switched off and errors get a label put in
 * front. The default and the discarding logger are one class with different printers, each made on
 * first use and then shared.
 */
#include "lib/sched/logger.h"

#include <cstdio>

#include "lib/base/console.h"

namespace vorq::sched {
namespace {

void appendValue(std::string& out, const LogValue& v) {
  if (const Time* t = std::get_if<Time>(&v.value())) {
    out += t->RFC3339();
  } else {
    out += std::get<std::string>(v.value());
  }
}

// Pointers to the values of an event, after an optional leading label.
std::vector<const LogValue*> items(const LogValue* label, const std::vector<LogValue>& values) {
  // The pointers refer to the caller's label and values, which must outlive this list.
  std::vector<const LogValue*> out;
  if (label) out.push_back(label);
  for (const LogValue& v : values) out.push_back(&v);
  return out;
}

// msg, then the items two by two as label=value.
std::string line(std::string_view msg, const std::vector<const LogValue*>& items) {
  std::string out(msg);
  for (size_t i = 0; i < items.size(); i += 2) {
    out += ", ";
    appendValue(out, *items[i]);
    // An odd count leaves the last item alone: a, 1, b give ", a=1, b".
    if (i + 1 < items.size()) {
      out += '=';
      appendValue(out, *items[i + 1]);
    }
  }
  return out;
}

class printfLogger final : public Logger {
 public:
  printfLogger(Printer printer, bool log_info) : printer_(std::move(printer)), log_info_(log_info) {}

  void Infof(std::string_view msg, const std::vector<LogValue>& values) override {
    if (log_info_) printer_(line(msg, items(nullptr, values)));
  }

  void Errorf(std::string_view msg, const std::vector<LogValue>& values) override {
    // Pairs up with the leading error value, so {boom, entry, 3} prints as error=boom, entry=3.
    const LogValue label("error");
    printer_(line(msg, items(&label, values)));
  }

 private:
  Printer printer_;
  bool log_info_;
};

}  // namespace

std::shared_ptr<Logger> PrintfLogger(Printer printer, bool log_info) {
  return std::make_shared<printfLogger>(std::move(printer), log_info);
}

std::shared_ptr<Logger> DefaultLogger() {
  static const std::shared_ptr<Logger> logger = PrintfLogger([](const std::string& text) {
    const std::string line = "cron: " + console::Prefix() + text + "\n";
    // One call per line, so lines from several threads do not interleave.
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Without the flush a line could stay in the buffer when output goes to a pipe or file.
    std::fflush(stdout);
  });
  return logger;
}

std::shared_ptr<Logger> DiscardLogger() {
  static const std::shared_ptr<Logger> logger = PrintfLogger([](const std::string&) {});
  return logger;
}

}  // namespace vorq::sched
