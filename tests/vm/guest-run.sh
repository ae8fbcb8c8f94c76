#!/bin/sh
# Runs inside the test machine, chrooted into the host's root: every program listed in
# <results>/tests.list, one after the other, each with its log and exit code in <results>.
results=$1
cd "$results" || exit 1
echo "$(cut -d' ' -f1 /proc/uptime)" >"$results/booted"
export HOME=/tmp TMPDIR=/tmp XDG_RUNTIME_DIR=/tmp LANG=C.UTF-8
[ -f "$results/sanitizer.env" ] && . "$results/sanitizer.env"
while read -r name limit program; do
  [ -n "$name" ] || continue
  echo "orlo-vm: running $name"
  timeout "$limit" sh -c "$program" >"$results/$name.log" 2>&1
  echo $? >"$results/$name.rc"
  echo "orlo-vm: $name exited with $(cat "$results/$name.rc")"
done <"$results/tests.list"
echo "$(cut -d' ' -f1 /proc/uptime)" >"$results/finished"
dmesg >"$results/dmesg.log" 2>&1
