#!/bin/sh
# Runs a test in a network namespace of its own in which only loopback is
# up, so that an address the test typed, parsed or computed can reach no
# machine but this one, whatever the test or the program under test gets
# wrong:
#   isolated_net.sh PROGRAM [ARGUMENTS...]
# As root the namespace is the kernel's plain one (unshare --net); as
# another user it comes with a user namespace that maps the user to root in
# it (unshare --map-root-user --net). A test never runs without one: where
# neither can be made, it fails and says why.
set -u
if [ "${KIVO_ISOLATED_NET:-}" = "$(readlink /proc/self/ns/net)" ]; then
    exec "$@"  # already inside one of ours (a test run by another test)
fi

inside='
ip link set lo up || { echo "isolated_net: cannot bring loopback up" >&2; exit 1; }
up=$(ip -o link show up | awk -F": " "{print \$2}" | tr "\n" " ")
if [ "$up" != "lo " ]; then
    echo "isolated_net: interfaces up besides loopback: $up" >&2
    exit 1
fi
KIVO_ISOLATED_NET=$(readlink /proc/self/ns/net)
export KIVO_ISOLATED_NET
exec "$@"
'
if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- sh -c "$inside" isolated_net "$@"
fi
if unshare --map-root-user --net -- true 2>/dev/null; then
    exec unshare --map-root-user --net -- sh -c "$inside" isolated_net "$@"
fi
echo "isolated_net: cannot make a network namespace for $1 (needs root, or user namespaces)" >&2
exit 1
