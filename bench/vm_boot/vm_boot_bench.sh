#!/bin/sh
# How long the MIDI test machine takes to boot: builds its initramfs once, then boots it
# <runs> times (software emulation, as the tests do), each time running one program that
# lists the sequencer's clients, and prints for each boot the wall time of the whole machine
# (qemu start to power-off) and the guest's uptime when its runner began.
#
#   vm_boot_bench.sh <tests/vm folder> [runs]
set -eu
vm=$1 runs=${2:-5}
version=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V -r | head -n 1 | sed 's|/boot/vmlinuz-||')
[ -n "$version" ] || { echo "no kernel image in /boot"; exit 1; }
work=$(mktemp -d /tmp/orlo-vm-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
started=$(date +%s.%N)
"$vm/make-initramfs.sh" "$version" "$work/initrd.gz" "$work/results" "$vm/guest-run.sh" >/dev/null
built=$(date +%s.%N)
echo "kernel $version; initramfs $(du -k "$work/initrd.gz" | cut -f1) kB, built in" \
  "$(awk -v s="$started" -v e="$built" 'BEGIN { printf "%.2f", e - s }') s"
echo "clients 30 cat /proc/asound/seq/clients" >"$work/list"
echo "run  machine s  guest up s  sequencer clients"
for run in $(seq 1 "$runs"); do
  "$vm/run-vm.sh" "/boot/vmlinuz-$version" "$work/initrd.gz" "$work/results" 300 "$work/list" >/dev/null
  machine=$(sed 's/.*ran \([0-9.]*\) s.*/\1/' "$work/results/timing")
  printf "%3d  %9s  %10s  %d\n" "$run" "$machine" "$(cat "$work/results/booted")" \
    "$(grep -c '^Client  *[0-9]' "$work/results/clients.log")"
done
