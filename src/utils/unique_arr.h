// Order-preserving de-duplication of texts.
#pragma once

#include <string>
#include <vector>

namespace vorq::utils {

// Each distinct text once, at its first place; texts compare byte for byte.
std::vector<std::string> UniqueArr(const std::vector<std::string>& list);

}  // namespace vorq::utils
