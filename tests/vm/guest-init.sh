#!/bin/busybox sh
# The guest's first process: mounts this machine's root read-only and the
# run's work folder read-write at its own path, then runs the guest script in
# a chroot there and powers the machine off, whatever the script did.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev

for m in $(cat /modules/order); do
    insmod "/modules/$m.ko" || echo "guest-init: cannot load $m"
done

work=""
script=""
for word in $(cat /proc/cmdline); do
    case "$word" in
        kivo.work=*) work=${word#kivo.work=} ;;
        kivo.run=*) script=${word#kivo.run=} ;;
    esac
done

finish() {
    sync
    echo "guest-init: $1"
    reboot -f
}

# The virtio devices are probed in the background: give them a moment.
tries=0
until mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose hostroot /mnt; do
    tries=$((tries + 1))
    [ "$tries" -lt 50 ] || finish "cannot mount the host's root"
    sleep 0.1
done
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 work "/mnt$work" \
    || finish "cannot mount the work folder $work"
: > "/mnt$work/guest-booted"
mount -t proc proc /mnt/proc
mount -t sysfs sys /mnt/sys
mount -t devtmpfs dev /mnt/dev
mkdir -p /mnt/dev/pts 2>/dev/null
mount -t devpts -o newinstance,ptmxmode=0666 devpts /mnt/dev/pts
mount -t tmpfs tmp /mnt/tmp
mount -t tmpfs run /mnt/run
mount -t tmpfs home /mnt/root
# configfs (for USB gadgets) comes with its module from the host's tree.
chroot /mnt /sbin/modprobe configfs && mount -t configfs configfs /mnt/sys/kernel/config

chroot /mnt /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin /bin/sh "$script"
echo "$?" > "/mnt$work/guest-status"
finish "the guest script ended"
