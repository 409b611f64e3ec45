#!/bin/sh
# Makes the guest's initramfs from the packaged kernel's modules and the
# static busybox: just enough to mount this machine's root over virtio-9p and
# run a script there. Usage: make-initramfs.sh KERNEL_RELEASE OUT.cpio
# The result is rebuilt only when the kernel or this script is newer.
set -eu
release=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
modules=/lib/modules/$release

if [ -s "$out" ] && [ "$out" -nt "$modules/modules.dep" ] && [ "$out" -nt "$here/make-initramfs.sh" ] \
    && [ "$out" -nt "$here/guest-init.sh" ]; then
    exit 0
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/proc" "$root/sys" "$root/dev" "$root/mnt" "$root/modules"
cp /bin/busybox "$root/bin/busybox"
cp "$here/guest-init.sh" "$root/init"
chmod 755 "$root/init"

# 9p over virtio, each module after those it needs, in the order modprobe
# itself would load them.
modprobe -S "$release" --show-depends -a virtio_pci 9pnet_virtio 9p | awk '$1 == "insmod" { print $2 }' |
while read -r file; do
    m=$(basename "$file")
    m=${m%%.ko*}
    [ -e "$root/modules/$m.ko" ] && continue
    case "$file" in
        *.ko) cp "$file" "$root/modules/$m.ko" ;;
        *.ko.xz) xz -dc "$file" > "$root/modules/$m.ko" ;;
        *.ko.zst) zstd -qdc "$file" > "$root/modules/$m.ko" ;;
        *.ko.gz) gzip -dc "$file" > "$root/modules/$m.ko" ;;
        *) echo "make-initramfs: cannot read the module $file" >&2; exit 1 ;;
    esac
    echo "$m" >> "$root/modules/order"
done
[ -s "$root/modules/order" ] || { echo "make-initramfs: no 9p modules for $release" >&2; exit 1; }

(cd "$root" && find . | cpio -o -H newc --quiet) > "$out.tmp"
mv "$out.tmp" "$out"
