#!/bin/sh
# Peak memory of `kivo-cli frame --kind 7` on a 2 MiB image, next to the same
# program doing nothing but printing its help (the reference: what the process
# costs before it builds a frame). Goal: at most 16 MiB.
set -eu
cd "$(dirname "$0")/.."
cli=${KIVO_CLI:-build/release/tools/kivo-cli}
work=$(mktemp -d /tmp/kivo-mem-XXXXXX)
trap 'rm -rf "$work"' EXIT

head -c 2097152 /dev/urandom > "$work/image.bin"

peak_kib() {
    /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$work/time"
}

frame=$(peak_kib "$cli" frame --kind 7 "$work/image.bin" -o "$work/frame.bin")
reference=$(peak_kib "$cli" --help)
echo "kivo-cli frame --kind 7 (2 MiB image): peak ${frame} KiB"
echo "kivo-cli --help (reference):           peak ${reference} KiB"
echo "frame building adds $((frame - reference)) KiB; ratio $(awk "BEGIN{printf \"%.2f\", $frame/$reference}")"
if [ "$frame" -le 16384 ]; then
    echo "goal (<= 16384 KiB) met"
else
    echo "goal (<= 16384 KiB) MISSED"
    exit 1
fi
