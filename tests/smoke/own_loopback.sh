#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only its loopback
# interface up, so that what the command serves (the runtime's fixed port)
# neither meets nor disturbs anything else on the machine. Root gets the
# namespace directly, anyone else through a user namespace; where neither is
# possible the test is skipped with the reason (exit code 77, ctest's skip).
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: own_loopback.sh command [arguments...]" >&2; exit 2; }

inside='ip link set lo up && exec "$@"'
if unshare --net true 2>/dev/null; then
  exec unshare --net bash -c "$inside" own-loopback "$@"
fi
if unshare --user --map-root-user --net true 2>/dev/null; then
  exec unshare --user --map-root-user --net bash -c "$inside" own-loopback "$@"
fi
echo "SKIPPED: $(basename "$1") needs a network namespace of its own (run as root, or enable" \
  "unprivileged user namespaces), so that the runtime's port 8767 is its own" >&2
exit 77
