#!/bin/sh
# Builds the initramfs of the MIDI test machine: busybox, the kernel's sequencer, virtual
# MIDI and 9p modules (with what they depend on, in load order), and an init that mounts
# the host's root read-only, runs the guest runner inside it and powers off.
#
#   make-initramfs.sh <kernel version> <output.cpio.gz> <results dir> <guest runner>
set -eu
version=$1 output=$2 results=$3 runner=$4
# The project's tree: the guest finds the programs and scripts there.
tree=$(cd "$(dirname "$0")/../.." && pwd)
moddir=/lib/modules/$version
busybox=$(command -v busybox)
[ -d "$moddir" ] || { echo "no modules in $moddir"; exit 1; }

# The modules the guest needs; their dependencies come from modinfo. snd-hrtimer is the
# sequencer queues' default timer on Debian's kernels (a desktop loads it on demand; the
# guest has no modprobe to do so).
wanted="snd-seq-dummy snd-virmidi snd-hrtimer 9p 9pnet_virtio virtio_pci"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/proc" "$work/sys" "$work/dev" "$work/host" "$work/modules"
cp "$busybox" "$work/bin/busybox"
for tool in sh mount umount insmod rmmod chroot mkdir sleep cat echo poweroff; do
  ln -s busybox "$work/bin/$tool"
done

# Depth-first over modinfo's "depends": every module lands after what it needs.
: >"$work/order"
visit() {
  grep -qx "$1" "$work/order" && return 0
  # Shell variables are global: nothing read before the recursion is used after it.
  case $(modinfo -k "$version" -F filename "$1" 2>/dev/null) in (builtin*|"") return 0;; esac
  for dep in $(modinfo -k "$version" -F depends "$1" | tr ',' ' '); do visit "$dep"; done
  grep -qx "$1" "$work/order" && return 0
  file=$(modinfo -k "$version" -F filename "$1")
  echo "$1" >>"$work/order"
  name=$(echo "$1" | tr '-' '_')
  case $file in
    (*.ko.xz) xz -dc "$file" >"$work/modules/$name.ko";;
    (*.ko.zst) zstd -qdc "$file" >"$work/modules/$name.ko";;
    (*.ko.gz) gzip -dc "$file" >"$work/modules/$name.ko";;
    (*) cp "$file" "$work/modules/$name.ko";;
  esac
  echo "$name" >>"$work/modules/order"
}
for module in $wanted; do visit "$module"; done

cat >"$work/init" <<INIT
#!/bin/sh
mount -t proc proc /proc
mount -t devtmpfs dev /dev
for module in \$(cat /modules/order); do
  insmod /modules/\$module.ko || echo "orlo-vm: insmod \$module failed"
done
mount -t 9p -o trans=virtio,version=9p2000.L,ro host /host || echo "orlo-vm: no host share"
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t devtmpfs dev /host/dev
mount -t tmpfs tmp /host/tmp
mount -t tmpfs run /host/run
mkdir -p /host/dev/shm /host/dev/pts
mount -t tmpfs shm /host/dev/shm
# After the tmpfs mounts, which could hide them: the project's own tree, when it lies under
# one of them (a checkout in /tmp), and the results folder inside it.
case "$tree" in
  /tmp/*|/run/*)
    mkdir -p /host$tree
    mount -t 9p -o trans=virtio,version=9p2000.L,ro tree /host$tree || echo "orlo-vm: no tree share"
    ;;
esac
mkdir -p /host$results 2>/dev/null
mount -t 9p -o trans=virtio,version=9p2000.L results /host$results || echo "orlo-vm: no results share"
echo "orlo-vm: up"
chroot /host /bin/sh $runner $results
echo "orlo-vm: done"
poweroff -f
INIT
chmod 755 "$work/init"

(cd "$work" && find . -path ./order -prune -o -print | "$busybox" cpio -o -H newc 2>/dev/null) \
  | gzip -1 >"$output.tmp"
mv "$output.tmp" "$output"
echo "initramfs $output: $(wc -l <"$work/modules/order") modules, $(du -k "$output" | cut -f1) kB"
