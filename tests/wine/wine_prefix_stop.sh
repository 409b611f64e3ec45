#!/bin/sh
# Stops the wineserver of the Windows tests' prefix and waits until it is gone.
#   wine_prefix_stop.sh WINESERVER PREFIX
set -u
wineserver=$1
export WINEPREFIX="$2"
"$wineserver" -k >/dev/null 2>&1
"$wineserver" -w >/dev/null 2>&1
# The X display of the window's tests.
if [ -f "$WINEPREFIX.xvfb-pid" ]; then
    kill "$(cat "$WINEPREFIX.xvfb-pid")" 2>/dev/null
    rm -f "$WINEPREFIX.xvfb-pid" "$WINEPREFIX.display"
fi
# The prefix's network namespace, and whatever is still in it.
if [ -s "$WINEPREFIX.netns" ]; then
    netns=$(cat "$WINEPREFIX.netns")
    ip netns pids "$netns" 2>/dev/null | xargs -r kill 2>/dev/null
    ip netns delete "$netns" 2>/dev/null
    rm -f "$WINEPREFIX.netns"
fi
exit 0
