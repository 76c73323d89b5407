# shellcheck shell=bash
# Sourced first by a test that needs fixed loopback ports (the starter game's 8090 and 8091, the
# build's moderation origin): where the system allows it, the test runs again in a network
# namespace of its own, where no other run on the machine can hold those ports.
if [ -z "${VELL_OWN_NETNS:-}" ] && command -v ip >/dev/null; then
  for how in -n -rn; do  # as root, else as a user mapped to root inside
    if unshare $how true 2>/dev/null; then
      exec env VELL_OWN_NETNS=1 unshare $how bash -c 'ip link set lo up && exec bash "$@"' bash "$0" "$@"
    fi
  done
fi
