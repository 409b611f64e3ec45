#!/bin/sh
# Runs a command in the network namespace of the wine prefix's tests (its
# name in $WINEPREFIX.netns, made by wine_prefix_start.sh), where only
# loopback is up: the wineserver that makes wine's sockets lives there, and
# so do the test, the printer simulator and every program they start, so
# that an address typed, parsed or computed wrongly reaches no other
# machine.
#   in_prefix_net.sh PROGRAM [ARGUMENTS...]
set -u
file="${WINEPREFIX:?WINEPREFIX is not set}.netns"
if [ ! -s "$file" ]; then
    echo "in_prefix_net: no network namespace for the prefix ($file): its fixture did not start" >&2
    exit 1
fi
netns=$(cat "$file")
if [ "$(ip netns identify 2>/dev/null)" = "$netns" ]; then
    exec "$@"
fi
exec ip netns exec "$netns" "$@"
