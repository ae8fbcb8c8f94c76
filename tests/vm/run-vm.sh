#!/bin/sh
# Boots the MIDI test machine once and runs the listed programs in it.
#
#   run-vm.sh <kernel image> <initramfs> <results dir> <time limit s> <list>
#
# Each line of <list> is "<name> <time limit s> <command>". The guest sees the host's root read-only and <results dir> writable, where each program
# leaves <name>.log and <name>.rc. Software emulation only: no KVM.
set -eu
kernel=$1 initrd=$2 results=$3 limit=$4 list=$5
# The project's tree, shared once more for a checkout that lies where the guest mounts a tmpfs.
tree=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$results"
rm -f "$results"/*.log "$results"/*.rc "$results/booted" "$results/finished"
[ "$list" = "$results/tests.list" ] || cp "$list" "$results/tests.list"
# A sanitizer build's options go into the guest too (its suppressions are on the host's root,
# which the guest sees at the same path); reports go to the programs' own logs there.
: >"$results/sanitizer.env"
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  value=$(printenv "$name" || true)
  [ -n "$value" ] || continue
  value=$(printf '%s' "$value" | sed 's/\(^\|:\)log_path=[^:]*//')
  printf "export %s='%s'\n" "$name" "$value" >>"$results/sanitizer.env"
done

start=$(date +%s.%N)
status=0
timeout "$limit" qemu-system-x86_64 -m 1024 -smp 2 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$initrd" \
  -append "console=ttyS0 quiet panic=-1 edd=off" -net none \
  -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
  -virtfs local,path="$tree",mount_tag=tree,security_model=none,readonly=on,multidevs=remap \
  -virtfs local,path="$results",mount_tag=results,security_model=none \
  </dev/null >"$results/console.log" 2>&1 || status=$?
end=$(date +%s.%N)
cat "$results/console.log" | grep -a "orlo-vm" || true
awk -v s="$start" -v e="$end" -v b="$(cat "$results/booted" 2>/dev/null || echo '?')" \
  'BEGIN { printf "orlo-vm: machine ran %.1f s; the guest was up after %s s\n", e - s, b }' \
  | tee "$results/timing"
if [ $status -ne 0 ]; then
  echo "qemu ended with $status (124: over the time limit); console:"
  tail -n 40 "$results/console.log"
  exit 1
fi
[ -f "$results/finished" ] || { echo "the guest never finished its list"; tail -n 40 "$results/console.log"; exit 1; }
