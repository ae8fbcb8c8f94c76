#!/bin/sh
# Runs test programs inside a virtual machine that boots the distribution's kernel with its
# sequencer and virtual MIDI modules: builds the initramfs, then boots once and runs every
# test case of every program, each in a process of its own. Results land in <results dir>,
# where vm-result.sh reads them back for CTest.
#
#   vm-suite.sh <results dir> <initramfs> <guest runner> <program>...
#
# Without qemu or a kernel image the suite is skipped (and says why); with
# ORLO_REQUIRE_VM_TESTS=1 (CI) that is a failure instead.
set -eu
results=$1 initrd=$2 runner=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$results"
rm -f "$results/skipped"

skip() {
  echo "VM tests skipped: $1" | tee "$results/skipped"
  if [ "${ORLO_REQUIRE_VM_TESTS:-}" = 1 ]; then
    echo "ORLO_REQUIRE_VM_TESTS=1: the VM tests must run here"
    exit 1
  fi
  exit 0
}

command -v qemu-system-x86_64 >/dev/null || skip "no qemu-system-x86_64 (install qemu-system-x86)"
command -v busybox >/dev/null || skip "no busybox (install busybox-static)"
version=
for image in $(ls /boot/vmlinuz-* 2>/dev/null | sort -V -r); do
  candidate=${image#/boot/vmlinuz-}
  if modinfo -k "$candidate" -F filename snd-seq >/dev/null 2>&1 &&
     modinfo -k "$candidate" -F filename snd-virmidi >/dev/null 2>&1; then
    version=$candidate
    break
  fi
done
[ -n "$version" ] || skip "no kernel image in /boot with sound modules in /lib/modules (install linux-image-amd64)"
kernel=/boot/vmlinuz-$version
if [ ! -r "$kernel" ]; then
  # Ubuntu keeps its kernel images readable by root only.
  if sudo -n cp "$kernel" "$results/vmlinuz" 2>/dev/null &&
     sudo -n chown "$(id -u)" "$results/vmlinuz" 2>/dev/null; then
    kernel=$results/vmlinuz
  else
    skip "$kernel is not readable (sudo chmod 0644 $kernel)"
  fi
fi

started=$(date +%s.%N)
"$here/make-initramfs.sh" "$version" "$initrd" "$results" "$runner"
built=$(date +%s.%N)
awk -v s="$started" -v e="$built" 'BEGIN { printf "orlo-vm: initramfs built in %.1f s\n", e - s }'

# One guest entry per test case: name, time limit in seconds, command.
list="$results/cases.list"
: >"$list"
for program in "$@"; do
  "$program" --gtest_list_tests | sed 's/ *#.*//' | while IFS= read -r line; do
    case $line in
      (" "*) case=$suite$(echo "$line" | sed 's/^ *//')
             echo "$case 300 $program --gtest_filter=$case" >>"$list";;
      (*) suite=$line;;
    esac
  done
done
echo "orlo-vm: kernel $version, $(wc -l <"$list") test cases"
"$here/run-vm.sh" "$kernel" "$initrd" "$results" 1500 "$list"
