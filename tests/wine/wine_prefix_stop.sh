#!/bin/sh
# Stops the wineserver of the Windows tests' prefix and waits until it is gone.
#   wine_prefix_stop.sh WINESERVER PREFIX
set -u
wineserver=$1
export WINEPREFIX="$2"
"$wineserver" -k >/dev/null 2>&1
"$wineserver" -w >/dev/null 2>&1
exit 0
