#include "src/utils/unique_arr.h"

#include <string_view>
#include <unordered_set>

namespace vorq::utils {

std::vector<std::string> UniqueArr(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(list.size());
  for (const auto& text : list) {
    if (seen.insert(text).second) out.push_back(text);
  }
  return out;
}

}  // namespace vorq::utils
