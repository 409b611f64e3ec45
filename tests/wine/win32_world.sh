#!/bin/sh
# The Linux side of one test of the Windows backend: the printer simulator
# (the Linux build's) with its serial line linked in the wine prefix as COM5,
# its parallel line linked under the path of the USB printer interface the
# test registers, and a TCP listener on 127.0.23.1:9100; then the test
# program under wine, then the simulator stopped and the links removed.
#   win32_world.sh WINE PRINTER_SIM PREFIX TEST_PROGRAM GTEST_FILTER [printer-sim options]
set -u
wine=$1 sim=$2 prefix=$3 program=$4 filter=$5
shift 5
if [ ! -x "$sim" ]; then
    echo "no Linux printer-sim at $sim: build it first (cmake --build --preset release --target printer-sim)" >&2
    exit 1
fi
work=$(mktemp -d /tmp/kivo-win32-world.XXXXXX)
com="$prefix/dosdevices/com5"
usb="$prefix/dosdevices/usb#vid_0525&pid_a700#kivo0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"
simpid=
cleanup() {
    if [ -n "$simpid" ]; then
        kill "$simpid" 2>/dev/null
        wait "$simpid" 2>/dev/null
    fi
    rm -f "$com" "$usb"
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir -p "$work/store"
# The tests' own answer mask, never the development one.
mask="10 20 30 40 50"
printf '[service]\nanswer-mask = %s\n' "$mask" >"$work/kivo.conf"
rm -f "$com" "$usb"
KIVO_CONFIG="$work/kivo.conf" "$sim" --tcp 127.0.23.1 --serial "$com" --parallel "$usb" \
    --store "$work/store" "$@" >"$work/sim.log" 2>&1 </dev/null &
simpid=$!
tries=0
until [ -e "$com" ] && [ -e "$usb" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$simpid" 2>/dev/null; then
        echo "printer-sim did not come up:" >&2
        cat "$work/sim.log" >&2
        exit 1
    fi
    sleep 0.05
done

export KIVO_TEST_STORE="Z:$(printf %s "$work/store" | tr / '\\')"
export KIVO_TEST_ANSWER_MASK="$mask" KIVO_TEST_COM=COM5 KIVO_TEST_ADDRESS=127.0.23.1
"$wine" "$program" --gtest_filter="$filter"
status=$?
if [ "$status" -ne 0 ]; then
    echo "--- printer-sim's output:"
    cat "$work/sim.log"
fi
exit "$status"
