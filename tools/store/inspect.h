// vorq-store: what a state store holds, one JSON line per key, read without writing.
#pragma once

#include <ostream>
#include <string>

namespace vorq::store {

// Prints every key of the store in `dir` to `out`, in key order:
//   {"key":"warning","value":{"Son":[...],"DirTime":...}}
// Known keys are decoded ("bl" a blacklist, "inc" and "full" times, "warning" and
// "error" Value records); a value that does not decode, and the value of any other key,
// is shown as "hex" (with the decoder's "error"). Problems go to `err` as one line.
// Returns the exit status: 0 listed, 1 the store cannot be read (for example because
// the running agent holds it).
int Inspect(const std::string& dir, std::ostream& out, std::ostream& err);

}  // namespace vorq::store
