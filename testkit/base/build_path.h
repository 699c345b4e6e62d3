// Files of the build (programs, the source tree) seen from a running test program.
#pragma once

#include <string>
#include <string_view>

namespace vorq::testkit {

// `relative` taken from the folder that holds the running test program, made plain
// ("tests/../vorq" becomes "vorq"). The build hands tests such paths relative to that
// folder rather than absolute, so that no compile line names the clone's folder and a
// clone in another folder finds its objects in the compiler cache.
std::string BuildPath(std::string_view relative);

}  // namespace vorq::testkit
