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
exit 0
