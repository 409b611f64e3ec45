#!/bin/sh
# Boots a throw-away virtual machine on this machine's packaged kernel and
# runs one command in it, as root, in this machine's own root (read-only) with
# WORK read-write at its own path, and ends the machine on every path.
#
#   run-vm.sh [--host-sim PRINTER_SIM] [--passed-if FILE] WORK TIMEOUT_S COMMAND [ARG...]
#
# The command's output goes to WORK/guest.log (shown at the end).
# The machine has, besides its console (ttyS0):
#   ttyS1 <-> ttyS2      two 16550A UARTs wired to each other
#   ttyUSB0              an FTDI USB serial adapter whose line ends on this
#                        machine in a pseudo-terminal; with --host-sim,
#                        PRINTER_SIM serves it (the store is WORK/host-sim-store,
#                        the output WORK/host-sim.log)
#   parport0 (lp0)       a PC parallel port whose output goes to WORK/parallel.out
# and the guest loads the kernel's own drivers for them (and for USB
# gadgets on dummy_hcd) as the command needs.
#
# Two adapters wired to each other inside QEMU would hang it: its USB serial
# device writes to its line with the machine's lock held, so a full line
# stops the machine, the other adapter's reader included.
#
# Exit status: the command's (with --passed-if, 0 when the command wrote
# FILE, as a test program that records each case's result does); 77 when this machine has no kernel or QEMU to
# run (the test is skipped); 70 when the machine did not boot or did not end
# within TIMEOUT_S. WORK/console.log keeps the machine's console.
set -eu

host_sim=""
passed_if=""
while :; do
    case "${1-}" in
        --host-sim) host_sim=$2; shift 2 ;;
        --passed-if) passed_if=$2; shift 2 ;;
        *) break ;;
    esac
done
work=$1
limit=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
rm -f "$work/skipped"

skip() {
    echo "run-vm: skipped: $*"
    mkdir -p "$work" && echo "$*" > "$work/skipped"
    exit 77
}

command -v qemu-system-x86_64 >/dev/null 2>&1 || skip "qemu-system-x86_64 is not installed (scripts/setup installs it)"
release=""
for k in $(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V); do
    r=${k#/boot/vmlinuz-}
    [ -r "$k" ] && [ -e "/lib/modules/$r/modules.dep" ] && release=$r
done
[ -n "$release" ] || skip "no kernel with its modules in /boot and /lib/modules (scripts/setup installs linux-image-amd64)"

mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -rf "$work/guest-status" "$work/guest-booted" "$work/console.log" "$work/parallel.out" "$work/guest.log" \
    "$work/host-sim.log" "$work/host-sim-store"
[ -z "$passed_if" ] || rm -f "$passed_if"
"$here/make-initramfs.sh" "$release" "$work/../initramfs-$release.cpio"

# The command, as the guest runs it.
{
    echo "cd '$work' || exit 71"
    printf 'exec'
    for a in "$@"; do printf " '%s'" "$(printf '%s' "$a" | sed "s/'/'\\\\''/g")"; done
    echo ' > guest.log 2>&1'
} > "$work/guest.sh"

# The wires between the UARTs are sockets in a short private folder (the
# length of a socket's path is limited).
wires=$(mktemp -d /tmp/kivo-vm.XXXXXX)
qemu_pid=""
sim_pid=""
cleanup() {
    [ -n "$qemu_pid" ] && kill -9 "$qemu_pid" 2>/dev/null || true
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    rm -rf "$wires"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

boot() {  # boot ACCEL: starts the machine in the background
    # shellcheck disable=SC2086
    qemu-system-x86_64 -M pc -m 1024 -smp 2 $1 -no-reboot -nodefaults \
        -display none -monitor none \
        -kernel "/boot/vmlinuz-$release" -initrd "$work/../initramfs-$release.cpio" \
        -append "console=ttyS0 panic=-1 quiet kivo.work=$work kivo.run=$work/guest.sh" \
        -serial "file:$work/console.log" \
        -chardev "socket,id=s1,path=$wires/s,server=on,wait=off" -serial chardev:s1 \
        -chardev "socket,id=s2,path=$wires/s,reconnect=1" -serial chardev:s2 \
        -chardev pty,id=f1 \
        -device qemu-xhci,id=xhci -device usb-serial,bus=xhci.0,chardev=f1 \
        -chardev "file,id=p1,path=$work/parallel.out" -parallel chardev:p1 \
        -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
        -virtfs "local,path=$work,mount_tag=work,security_model=none,multidevs=remap" \
        </dev/null >"$work/qemu.log" 2>&1 &
    qemu_pid=$!
    [ -z "$host_sim" ] || serve_adapter_line
}

# printer-sim on this machine's end of the FTDI adapter's line, once QEMU
# has said which pseudo-terminal that is.
serve_adapter_line() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    sim_pid=""
    n=0
    pty=""
    while [ -z "$pty" ] && [ "$n" -lt 100 ]; do
        pty=$(sed -n 's/.*char device redirected to \(\/dev\/pts\/[0-9]*\) (label f1).*/\1/p' "$work/qemu.log")
        [ -n "$pty" ] || { sleep 0.1; n=$((n + 1)); }
    done
    if [ -z "$pty" ]; then echo "run-vm: QEMU named no pseudo-terminal for the adapter's line"; return; fi
    "$host_sim" --device "serial:$pty" --store "$work/host-sim-store" >"$work/host-sim.log" 2>&1 &
    sim_pid=$!
}

# Waits up to $1 seconds for $2 to appear while the machine runs; 0 when it did.
wait_for() {
    n=0
    while [ "$n" -lt "$(($1 * 10))" ]; do
        [ -e "$2" ] && return 0
        kill -0 "$qemu_pid" 2>/dev/null || { [ -e "$2" ] && return 0; return 1; }
        sleep 0.1
        n=$((n + 1))
    done
    return 1
}

started=$(date +%s)
booted=no
# KVM where this machine offers it and a guest boots on it (a nested KVM
# guest has been seen to hang right after the kernel decompressed), else
# software emulation.
if [ -w /dev/kvm ]; then
    boot "-accel kvm"
    if wait_for 20 "$work/guest-booted"; then booted=kvm; else
        kill -9 "$qemu_pid" 2>/dev/null || true
        wait "$qemu_pid" 2>/dev/null || true
        echo "run-vm: the machine did not boot with KVM within 20 s; using software emulation"
    fi
fi
if [ "$booted" = no ]; then
    rm -f "$work/guest-booted"
    boot "-accel tcg,thread=multi"
    if wait_for 90 "$work/guest-booted"; then booted=tcg; fi
fi
if [ "$booted" = no ]; then
    echo "run-vm: the machine did not boot within 90 s; its console:"
    tail -n 40 "$work/console.log" 2>/dev/null || true
    exit 70
fi
echo "run-vm: booted ($booted) in $(($(date +%s) - started)) s"

left=$((limit - ($(date +%s) - started)))
[ "$left" -gt 0 ] || left=1
if ! wait_for "$left" "$work/guest-status"; then
    if kill -0 "$qemu_pid" 2>/dev/null; then
        echo "run-vm: the machine did not end within $limit s; stopping it. Its console:"
    else
        echo "run-vm: the machine ended without the command's status. Its console:"
    fi
    tail -n 40 "$work/console.log" 2>/dev/null || true
    exit 70
fi
# The guest reboots (which ends QEMU, -no-reboot) right after writing its
# status; give it a moment, then end it anyway.
n=0
while kill -0 "$qemu_pid" 2>/dev/null && [ "$n" -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
status=$(cat "$work/guest-status")
echo "run-vm: the command ended with status $status after $(($(date +%s) - started)) s; its output:"
cat "$work/guest.log" 2>/dev/null || true
if [ -n "$passed_if" ]; then
    [ -s "$passed_if" ] && exit 0
    echo "run-vm: the command wrote no $passed_if"
    exit 1
fi
exit "$status"
