#!/bin/sh
# Runs a test in a network namespace of its own with only its loopback interface up, so
# that a fixed port it listens on or calls (the companion's 127.0.0.1:18099) meets
# neither another program on this machine nor another test. Where no namespace can be
# made the test is skipped, loudly: exit status 77, which CTest reports as skipped.
#
#   own-network.sh COMMAND [ARGUMENT...]
if [ "$1" = --inside ]; then
  shift
  if ! ip link set lo up 2>/dev/null && ! ifconfig lo up 2>/dev/null; then
    echo "SKIPPED: cannot bring up loopback in the test's own network namespace (needs ip or ifconfig)" >&2
    exit 77
  fi
  exec "$@"
fi
if ! why=$(unshare -n true 2>&1); then
  echo "SKIPPED: this test listens on or calls the fixed port 18099 and runs only in a network" >&2
  echo "namespace of its own, which cannot be made here (unshare -n: ${why:-not permitted})." >&2
  echo "Run the tests as root, or with CAP_SYS_ADMIN, to include it." >&2
  exit 77
fi
exec unshare -n sh "$0" --inside "$@"
