#!/bin/sh
# Whole uploads through kivo-cli against printer-sim, timed against references
# measured or computed for the same bytes in the same run:
#  - serial: a font upload (kind 6, 200,000 bytes) to a simulator paced at the
#    line speed, at 115200 and 38400 bit/s; wall time against the line's own
#    time (frame bytes x 10 bits / speed) plus the tool's pauses
#    (handshake 50 ms, settle 2000 ms). Goal: ratio <= 1.05.
#  - serial firmware: a kind 3 upload (frame 32,775 bytes) to the paced
#    simulator at 115200 and 38400 bit/s, acknowledged after its last byte;
#    wall time against the line time plus the tool's pauses (handshake 50 ms,
#    settle 5000 ms). Goal: ratio <= 1.03.
#  - printer-sim's processor time during those paced transfers (utime +
#    stime from /proc), from the upload's start to the frame stored, against
#    the wall time of the same span. Goal at 115200 bit/s: ratio <= 0.10 of
#    one core. KIVO_BENCH_SIM=PATH measures another printer-sim build.
#  - network: the transfer stage of a kind 7 upload (network_upload_bench)
#    against a 100 Mbit/s line. Goal: >= 4 times faster.
#  - memory: peak resident size of a kind 7 upload through kivo-cli.
#    Goal: <= 24 MiB.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
cli="$root/build/release/tools/kivo-cli"
sim="${KIVO_BENCH_SIM:-$root/build/release/tools/printer-sim/printer-sim}"
work=$(mktemp -d /tmp/kivo-bench-XXXXXX)
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

cat > "$work/kivo.conf" <<CONF
[ports]
COM1 = $work/ttyKIVO
[log]
path = $work/FW_LOG.TXT
CONF
sed -n '/^\[service\]/,$p' config/kivo.conf >> "$work/kivo.conf"
export KIVO_CONFIG="$work/kivo.conf"
head -c 200000 /dev/urandom > "$work/font.fnt"
head -c 2097152 /dev/urandom > "$work/image.bin"

start_sim() {
    "$sim" "$@" > "$work/sim.log" 2>&1 &
    sim_pid=$!
    tries=0
    until grep -q -e "line at" -e "listening" "$work/sim.log" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -gt 200 ] && { echo "bench: printer-sim did not start" >&2; exit 1; }
        sleep 0.05
    done
}
stop_sim() {
    kill "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
}
now() { date +%s.%N; }
# Processor time of a process so far, in clock ticks (utime + stime; the
# fields after the command name, which is in parentheses).
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
ticks_per_s=$(getconf CLK_TCK)

for baud in 115200 38400; do
    store="$work/store-$baud"
    start_sim --serial "$work/ttyKIVO" --baud "$baud" --store "$store"
    c0=$(cpu_ticks "$sim_pid")
    t0=$(now)
    "$cli" upload --port COM1 --baud "$baud" --kind 6 --no-log "$work/font.fnt" 2>/dev/null
    t1=$(now)
    # The printer may still be reading what the line holds when the tool ends.
    tries=0
    until [ -s "$store/frames.jsonl" ]; do
        tries=$((tries + 1))
        [ "$tries" -gt 3000 ] && { echo "bench: printer-sim did not store the frame" >&2; exit 1; }
        sleep 0.01
    done
    t2=$(now)
    c1=$(cpu_ticks "$sim_pid")
    stop_sim
    awk -v t0="$t0" -v t1="$t1" -v baud="$baud" 'BEGIN {
        wall = t1 - t0; ref = 200007 * 10 / baud + 0.050 + 2.000;
        printf "serial kind 6 at %d bit/s: wall %.2f s, line time + pauses %.2f s, ratio %.3f (goal <= 1.05) %s\n",
               baud, wall, ref, wall / ref, (wall / ref <= 1.05 ? "met" : "MISSED") }'
    awk -v t0="$t0" -v t2="$t2" -v c0="$c0" -v c1="$c1" -v hz="$ticks_per_s" -v baud="$baud" 'BEGIN {
        wall = t2 - t0; cpu = (c1 - c0) / hz; ratio = cpu / wall;
        goal = baud == 115200 ? (ratio <= 0.10 ? " (goal <= 0.10) met" : " (goal <= 0.10) MISSED") : "";
        printf "printer-sim processor time, paced transfer at %d bit/s: %.2f s in %.2f s, ratio %.3f%s\n",
               baud, cpu, wall, ratio, goal }'
done

for baud in 115200 38400; do
    start_sim --serial "$work/ttyKIVO" --baud "$baud" --store "$work/store-fw-$baud"
    t0=$(now)
    "$cli" upload --port COM1 --baud "$baud" --kind 3 --no-log "$work/image.bin" 2>/dev/null
    t1=$(now)
    stop_sim
    awk -v t0="$t0" -v t1="$t1" -v baud="$baud" 'BEGIN {
        wall = t1 - t0; ref = 32775 * 10 / baud + 0.050 + 5.000;
        printf "serial kind 3 at %d bit/s: wall %.2f s, line time + pauses %.2f s, ratio %.3f (goal <= 1.03) %s\n",
               baud, wall, ref, wall / ref, (wall / ref <= 1.03 ? "met" : "MISSED") }'
done

"$root/build/release/bench/network_upload_bench" "$sim" "$KIVO_CONFIG" 5

start_sim --tcp 127.0.0.32 --store "$work/store"
/usr/bin/time -f '%M' -o "$work/time" "$cli" upload --port 127.0.0.32 --kind 7 --no-log "$work/image.bin" 2>/dev/null
upload_kib=$(tail -n 1 "$work/time")
stop_sim
/usr/bin/time -f '%M' -o "$work/time" "$cli" --help > /dev/null
help_kib=$(tail -n 1 "$work/time")
awk -v u="$upload_kib" -v h="$help_kib" 'BEGIN {
    printf "memory: kind 7 upload peak %d KiB (kivo-cli --help %d KiB, ratio %.2f); goal <= 24576 KiB %s\n",
           u, h, u / h, (u <= 24576 ? "met" : "MISSED") }'
