// libFuzzer target of the quarantine manifest's reading, which vorq-quarantine trusts to
// put files back. Any text must give entries, each with an item or a reason, never a
// fault; an item read from a line must come back the same from the line written for it;
// and its path, shown to the administrator, must show as valid text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/quarantine/quarantine_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorq::app::quarantine;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t last_line = 0;
  for (const Entry& entry : ParseManifest(text)) {
    if (entry.line <= last_line || entry.item.has_value() == !entry.error.empty()) std::abort();
    last_line = entry.line;
    if (!entry.item) continue;
    const Item& item = *entry.item;
    if (!IsId(item.id) || item.path.empty()) std::abort();
    const std::string line = EncodeLine(item);
    const std::vector<Entry> again = ParseManifest(line);
    if (again.size() != 1 || again[0].item != item) std::abort();
    const std::string shown = DisplayText(item.path);
    if (DisplayText(shown) != shown) std::abort();
    ParseTime(item.time);
  }
  return 0;
}
