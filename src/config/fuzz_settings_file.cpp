// libFuzzer target of the settings file: any text must give entries and problems, never a
// fault. Each problem names the file, no key comes twice, and each entry's value then goes
// through the rule of its key as the agent's reading does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "src/config/settings_file.h"
#include "src/config/settings_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorq::config;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = "/etc/vorq/vorq.conf";
  const SettingsFileContent content = ParseSettingsFile(text, path);
  for (const std::string& problem : content.problems) {
    if (!problem.starts_with(path + ":")) std::abort();
  }
  const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  std::set<std::string> keys;
  for (const SettingsFileEntry& entry : content.entries) {
    if (entry.line < 1 || entry.line > lines || !keys.insert(entry.key).second) std::abort();
    for (const SettingRow& row : SettingsTable()) {
      // org_ca names a file to read, and the fuzzer must open no file its input names.
      if (row.key.empty() || row.key != entry.key || row.key == "org_ca") continue;
      Settings settings;
      row.apply(entry.value, 0, settings);
    }
  }
  return 0;
}
