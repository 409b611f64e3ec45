#!/bin/sh
# The Linux side of one test of the window on Windows: the Linux build's
# printer simulator listening on 127.0.26.1:9100 (no other test listens
# there), and the one test under wine on the X display the prefix's fixture
# started (PREFIX.display); then the simulator stopped.
#   window_world.sh WINE PRINTER_SIM TEST_PROGRAM GTEST_FILTER
set -u
wine=$1 sim=$2 program=$3 filter=$4
if [ ! -x "$sim" ]; then
    echo "no Linux printer-sim at $sim: build it first (cmake --build --preset release --target printer-sim)" >&2
    exit 1
fi
work=$(mktemp -d /tmp/kivo-window-world.XXXXXX)
simpid=
cleanup() {
    if [ -n "$simpid" ]; then
        kill "$simpid" 2>/dev/null
        wait "$simpid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir -p "$work/store"
# The tests' own answer mask, never the development one.
mask="10 20 30 40 50"
printf '[service]\nanswer-mask = %s\n' "$mask" >"$work/kivo.conf"
# Addresses whose fields have three digits, and the tests' usual one; the
# simulator records which one each frame came to.
address=127.0.26.1
addresses="127.0.0.105 127.100.200.255 127.255.255.254 $address"
set --
for a in $addresses; do set -- "$@" --tcp "$a"; done
KIVO_CONFIG="$work/kivo.conf" "$sim" "$@" --store "$work/store" >"$work/sim.log" 2>&1 </dev/null &
simpid=$!
tries=0
until grep -q "$address" "$work/sim.log" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$simpid" 2>/dev/null; then
        echo "printer-sim did not come up:" >&2
        cat "$work/sim.log" >&2
        exit 1
    fi
    sleep 0.05
done

export KIVO_TEST_STORE="Z:$(printf %s "$work/store" | tr / '\\')"
export KIVO_TEST_ANSWER_MASK="$mask" KIVO_TEST_ADDRESS="$address" KIVO_TEST_ADDRESSES="$addresses"
# Wine draws its windows on the display its session's desktop was made on.
if [ ! -s "$WINEPREFIX.display" ]; then
    echo "no X display for the prefix (Xvfb missing?): $WINEPREFIX.display" >&2
    exit 1
fi
DISPLAY=":$(cat "$WINEPREFIX.display")" "$wine" "$program" --gtest_filter="$filter"
status=$?
if [ "$status" -ne 0 ]; then
    echo "--- printer-sim's output:"
    cat "$work/sim.log"
fi
exit "$status"
