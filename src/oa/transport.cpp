/*
 * Wraps Post in one Transport, built on the first call and shared by reference afterwards.
 */
#include "src/oa/transport.h"

namespace vorq::oa {

const Transport& RealTransport() {
  static const Transport real{Post};
  return real;
}

}  // namespace vorq::oa
