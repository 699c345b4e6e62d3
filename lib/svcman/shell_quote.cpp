#include "lib/svcman/shell_quote.h"

namespace vorq::svcman {

std::string ShellQuote(std::string_view text) {
  // Inside single quotes nothing is special except the closing quote itself.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string ShellWords(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    out += ShellQuote(word);
  }
  return out;
}

}  // namespace vorq::svcman
