// The content of a file on its way into or out of quarantine: hashed, and copied when it
// has to cross to another file system. A sparse file stays sparse: its holes are neither
// read nor written, so a file of 1 GiB with 4 KiB of data costs 4 KiB to copy.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "lib/base/error.h"

namespace vorq::app {

// The bytes of `fd` before `size` (or its end, if sooner) that hold data rather than a
// hole: what a copy of it writes. Where the file system cannot tell, all of it is data.
uint64_t DataBytes(int fd, uint64_t size);

// Reads `from` from its start up to its end or `size` bytes, whichever comes first (a
// file that keeps growing is not followed), and sets `sha256` to the hexadecimal SHA-256
// of it, each hole counted as the zeros it reads as. Unless `to` is -1, the data goes to
// `to` at its own offset and `to` gets the length read, so that the holes stay holes;
// more than `budget` bytes of data is an error (the file was filled in as it was read).
// `what` names `from` in errors.
Error CopyContent(int from, uint64_t size, int to, const std::string& what, std::string& sha256,
                  uint64_t budget = std::numeric_limits<uint64_t>::max());

}  // namespace vorq::app
