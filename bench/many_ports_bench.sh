#!/bin/sh
# One firmware image (kind 3, 2 MiB) uploaded by one kivo-cli to 64 network
# printers, 8 at a time, timed against one printer's upload in the same run:
#  - reference: the wall time of a single `kivo-cli upload --port ADDR --kind 3`
#    to one printer-sim, the median of 3; eight rounds of it (8 x median) is
#    what 64 ports taken 8 at a time may cost.
#  - the run: `kivo-cli upload --jobs 8 --ports-from FILE --json --report FILE`
#    to 64 printer-sim processes, each on a loopback address of its own
#    (127.0.64.1 .. 127.0.64.64) with a store of its own; the ports file has
#    a comment line and a blank line among the addresses.
#    Goal: run wall time / (8 x median) <= 1.2.
# Checked beside the ratio: the exit status is 0; at no point in the JSON
# lines are more than 8 ports between their first line and their result
# line; every port's first line is its "open" stage and it ends with one
# result of exit status 0; every printer stored exactly one frame whose
# payload is that of `kivo-cli frame --kind 3 --link network`; the report is
# valid JSON whose "ports" are the 64, each with exit status 0.
#
# The 64 addresses must reach no machine but this one: run it in a network
# namespace of its own in which only loopback is up,
#   sh tests/support/isolated_net.sh sh bench/many_ports_bench.sh [BUILD_DIR]
# (BUILD_DIR: build/release unless given). Anywhere an interface besides lo
# is up, it refuses to start. Needs jq and iproute2 (scripts/setup).
# Exit status: 0 when every check and the goal hold, 1 otherwise.
set -eu
build=${1:-build/release}
case $build in /*) ;; *) build="$(pwd)/$build" ;; esac
cd "$(dirname "$0")/.."
cli="$build/tools/kivo-cli"
sim="$build/tools/printer-sim/printer-sim"
printers=64
jobs=8

up=$(ip -o link show up 2>/dev/null | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }' | tr '\n' ' ') || up=""
if [ "$up" != "lo " ]; then
    echo "bench: interfaces up besides loopback (or none seen): '$up'; run me as" >&2
    echo "  sh tests/support/isolated_net.sh sh bench/many_ports_bench.sh [BUILD_DIR]" >&2
    exit 1
fi
for option in --jobs --ports-from --report; do
    if ! "$cli" upload --help 2>/dev/null | grep -q -e "$option"; then
        echo "bench: $cli upload has no $option" >&2
        exit 1
    fi
done
command -v jq > /dev/null || { echo "bench: jq is needed (scripts/setup installs it)" >&2; exit 1; }

work=$(mktemp -d /tmp/kivo-many-bench-XXXXXX)
cleanup() {
    for f in "$work"/pid-*; do
        [ -f "$f" ] || continue
        pid=$(cat "$f")
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cat > "$work/kivo.conf" <<CONF
[log]
path = $work/FW_LOG.TXT
CONF
sed -n '/^\[service\]/,$p' config/kivo.conf >> "$work/kivo.conf"
export KIVO_CONFIG="$work/kivo.conf"
head -c 2097152 /dev/urandom > "$work/image.bin"

# What every printer must store: the frame without its header (6 bytes for
# kind 3, protocol/frame_header.h) and its checksum byte.
"$cli" frame --kind 3 --link network "$work/image.bin" -o "$work/frame.bin"
frame_size=$(wc -c < "$work/frame.bin")
tail -c +7 "$work/frame.bin" | head -c $((frame_size - 7)) > "$work/payload.bin"

address() { echo "127.0.64.$1"; }

# Starts printer N on its address with the store store-N, in the background.
start_sim() {
    rm -f "$work/sim-$1.log"
    "$sim" --tcp "$(address "$1")" --store "$work/store-$1" > "$work/sim-$1.log" 2>&1 &
    echo $! > "$work/pid-$1"
}
# Waits until every printer named has said it is listening.
wait_ready() {
    tries=0
    for n in "$@"; do
        until grep -q "listening" "$work/sim-$n.log" 2>/dev/null; do
            if ! kill -0 "$(cat "$work/pid-$n")" 2>/dev/null; then
                echo "bench: printer-sim $n ended:" >&2
                cat "$work/sim-$n.log" >&2
                exit 1
            fi
            tries=$((tries + 1))
            [ "$tries" -gt 600 ] && { echo "bench: printer-sim $n did not start" >&2; exit 1; }
            sleep 0.05
        done
    done
}
stop_sim() {
    pid=$(cat "$work/pid-$1")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    rm -f "$work/pid-$1"
}
now() { date +%s.%N; }

all=$(seq 1 "$printers")
for n in $all; do start_sim "$n"; done
# shellcheck disable=SC2086
wait_ready $all
echo "$printers printer-sim processes listening on $(address 1) .. $(address "$printers")"

# The reference, to printer 1; then printer 1 starts again with an empty store.
: > "$work/reference"
for i in 1 2 3; do
    t0=$(now)
    "$cli" upload --port "$(address 1)" --kind 3 --no-log "$work/image.bin" 2> "$work/reference-$i.err" || {
        echo "bench: the reference upload failed:" >&2
        cat "$work/reference-$i.err" >&2
        exit 1
    }
    t1=$(now)
    awk -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.3f\n", t1 - t0 }' >> "$work/reference"
done
stop_sim 1
mv "$work/store-1" "$work/store-reference"
start_sim 1
wait_ready 1
median=$(sort -n "$work/reference" | sed -n 2p)
echo "reference: one upload $(tr '\n' ' ' < "$work/reference")s, median ${median} s;" \
    "$((printers / jobs)) rounds $(awk -v m="$median" -v r=$((printers / jobs)) 'BEGIN { printf "%.2f", m * r }') s"

{
    echo "# the bench's $printers printers, one address a line"
    for n in $all; do
        address "$n"
        [ "$n" -eq $((printers / 2)) ] && echo ""
    done
} > "$work/ports"

status=0
t0=$(now)
"$cli" upload --jobs "$jobs" --ports-from "$work/ports" --kind 3 --no-log --json --report "$work/report.json" \
    "$work/image.bin" > "$work/run.jsonl" 2> "$work/run.err" || status=$?
t1=$(now)

failures=""
fail() { failures="$failures
  $*"; }

[ "$status" -eq 0 ] || fail "kivo-cli exit status $status (goal 0)"

# The JSON lines, in their order: per port its lines up to its result.
if jq -r 'if has("port") then [.port, .event, (.stage // "-"), (.exit_status // "-" | tostring)] | @tsv
          else ["*", .event, "-", (.exit_status // "-" | tostring)] | @tsv end' \
    "$work/run.jsonl" > "$work/run.tsv" 2> "$work/jq.err"; then
    awk -F'\t' -v jobs="$jobs" -v printers="$printers" '
        $1 == "*" { if ($2 == "summary") summaries++; next }
        !($1 in seen) {
            seen[$1] = 1; ports++; active++
            if (active > most) most = active
            if ($2 != "stage" || $3 != "open") bad = bad sprintf("\n  %s begins with %s %s", $1, $2, $3)
        }
        $2 == "result" {
            if (done[$1]++) { bad = bad sprintf("\n  %s has a second result", $1); next }
            active--; results++
            if ($4 != "0") bad = bad sprintf("\n  %s result exit status %s", $1, $4)
        }
        END {
            printf "ports in the JSON lines %d, results %d, summary lines %d; most ports at once %d (goal <= %d)\n",
                   ports, results, summaries, most, jobs
            if (ports != printers || results != printers || summaries != 1) bad = bad "\n  ports, results or summary missing"
            if (most > jobs) bad = bad sprintf("\n  %d ports at once", most)
            if (bad != "") { print "JSON lines:" bad; exit 1 }
        }' "$work/run.tsv" > "$work/lines.txt" || fail "the JSON lines (above)"
    cat "$work/lines.txt"
else
    fail "standard output is not JSON lines: $(head -n 3 "$work/jq.err")"
fi

if reported=$(jq -r '[(.ports | length), ([.ports[].port] | unique | length), ([.ports[] | select(.exit_status == 0)] | length)]
                     | @tsv' "$work/report.json" 2> "$work/jq.err"); then
    echo "$reported" | awk -F'\t' '{ printf "report: valid JSON, %d ports (%d different), %d with exit status 0\n", $1, $2, $3 }'
    [ "$reported" = "$(printf '%s\t%s\t%s' "$printers" "$printers" "$printers")" ] ||
        fail "the report's ports: $(echo "$reported" | tr '\t' ' '), not $printers of each"
else
    fail "the report is missing, not JSON or has no list of ports: $(head -n 3 "$work/jq.err")"
fi

good=0
for n in $all; do
    store="$work/store-$n"
    frames=$(find "$store" -name 'frame-*.bin' 2>/dev/null | wc -l)
    records=$(grep -c . "$store/frames.jsonl" 2>/dev/null) || records=0
    if [ "$frames" -ne 1 ] || [ "$records" -ne 1 ]; then
        fail "$(address "$n"): $frames frames stored, $records records"
    elif ! cmp -s "$store/frame-0001-kind3.bin" "$work/payload.bin"; then
        fail "$(address "$n"): the stored payload differs from the frame's"
    else
        good=$((good + 1))
    fi
done
echo "stores: $good of $printers hold exactly one frame with the image's payload"

awk -v t0="$t0" -v t1="$t1" -v m="$median" -v rounds=$((printers / jobs)) -v p="$printers" -v j="$jobs" 'BEGIN {
    wall = t1 - t0; ref = m * rounds
    printf "run: %d ports, %d at a time: wall %.2f s, reference %.2f s (%d x %.3f s), ratio %.3f (goal <= 1.2) %s\n",
           p, j, wall, ref, rounds, m, wall / ref, (wall / ref <= 1.2 ? "met" : "MISSED") }'
awk -v t0="$t0" -v t1="$t1" -v ref="$median" -v rounds=$((printers / jobs)) \
    'BEGIN { exit !((t1 - t0) / (ref * rounds) <= 1.2) }' || fail "ratio above 1.2"

if [ -n "$failures" ]; then
    echo "kivo-cli's standard error, last lines:"
    tail -n 20 "$work/run.err" | sed 's/^/  /'
    echo "many_ports_bench: FAIL$failures"
    exit 1
fi
echo "many_ports_bench: PASS"
