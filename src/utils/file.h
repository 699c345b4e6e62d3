// Small stateless file helpers shared across the agent. Some print messages to
// standard output, which is how an administrator watching a start sees them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/base/error.h"

namespace vorq::utils {

// True when the path's status can be read, following links (a broken link is false).
bool PathExists(const std::string& path);

// Creates one directory (not its parents), mode 0777 under the umask; prints the outcome.
void CreateDir(const std::string& path);

// The log size cap, applied once at start: a log file above 512 KiB loses its older part.
Error FileMax(const std::string& path);

// The log's size limit while it is written: a line that would take the file above it
// first makes the writer call KeepNewestLines.
inline constexpr int64_t kLogLimit = 4194304;

// Cuts an open log file to its newest 2 MiB, beginning after a line end so that no line
// is split, and leaves the position at the end. The start-up cap keeps the same newest
// part of a file above 4 MiB. A cut inside a line longer than 2 MiB would keep nothing:
// the logger's limit on a message keeps every line far shorter.
Error KeepNewestLines(int fd);

// The whole file, read in 1 KiB pieces; empty when the file is missing or unreadable,
// or is a link, a device or a pipe.
std::vector<char> FileReadBytes(const std::string& path);

// Lines `first`..`last` (numbered from 1; a negative bound takes every line) joined
// without their line ends. CR LF ends a line like LF. A line above 64 KiB ends the read.
// A link at the path is not followed (nothing is read).
std::string FileReadLine(const std::string& path, int64_t first, int64_t last);

// Replaces the file's content with `text`, mode 0664 (also for a file that existed). A
// link at the path is an error; its target is left alone.
Error FileWrite(const std::string& path, const std::string& text);

}  // namespace vorq::utils
