// Quoting for POSIX shell scripts (the SysV init script, the Upstart job's script
// block, the OpenRC script).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorq::svcman {

// `text` as one shell word that the shell reads back unchanged, whatever it holds:
// 'it'\''s $HOME' for it's $HOME.
std::string ShellQuote(std::string_view text);

// The quoted words joined by blanks.
std::string ShellWords(const std::vector<std::string>& words);

}  // namespace vorq::svcman
