#!/bin/sh
# Before the JACK tests: when no JACK server of this user runs, what servers left in /dev/shm
# is stale. A killed jackd keeps its entry in JACK's server registry (a handful of servers
# per machine), and enough of them make every later server fail with "Too many servers
# already active". With no jackd running nothing uses them, so they are removed.
set -u
uid=$(id -u)
# A server that has ended but not yet been reaped (state Z) holds nothing.
if ps -u "$uid" -o stat=,comm= | awk '$1 !~ /^Z/ && $2 == "jackd" { found = 1 } END { exit !found }'; then
  exit 0
fi
for f in /dev/shm/jack-shm-registry /dev/shm/jack-"$uid"-* /dev/shm/jack_sem."$uid"_* /dev/shm/jack_*; do
  [ -e "$f" ] || continue
  [ "$(stat -c %u "$f" 2>/dev/null)" = "$uid" ] || continue
  case "$f" in
    /dev/shm/jack_db-*) ;;  # port metadata: kept, it belongs to the user, not to a server
    *) rm -f "$f" ;;
  esac
done
exit 0
