#!/bin/sh
# Runs link_two_peers_tests on two "machines": two network namespaces joined only by a veth
# pair (multicast routed on it), the checks in one and the program's peer in the other, then
# removes them. Link multicasts on every interface it reaches, so neither side ever runs in
# the machine's own network namespace. The names carry this script's process id, so runs
# side by side (and other namespace tests) never meet.
#
#   link-two-namespaces.sh <link_two_peers_tests>
#
# Where namespaces cannot be made (not root, no `ip`) the test is skipped (exit 77) with one
# line; with ORLO_REQUIRE_LINK_TESTS=1 (CI) that is a failure instead.
set -u
program=$1
pfx=olt$$
a=${pfx}a b=${pfx}b

skip() {
  echo "Link tests skipped: $1"
  if [ "${ORLO_REQUIRE_LINK_TESTS:-}" = 1 ]; then
    echo "ORLO_REQUIRE_LINK_TESTS=1: the Link tests must run here"
    exit 1
  fi
  exit 77
}

command -v ip >/dev/null || skip "no ip command (install iproute2)"
[ "$(id -u)" = 0 ] || skip "making network namespaces needs root"
ip netns add "$a" 2>/dev/null || skip "cannot make a network namespace here"
dir=$(mktemp -d)
peer=
cleanup() {
  [ -n "$peer" ] && kill "$peer" 2>/dev/null
  ip netns del "$a" 2>/dev/null
  ip netns del "$b" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
ip netns add "$b" || skip "cannot make a second network namespace here"
ip link add "${pfx}0" type veth peer name "${pfx}1" || skip "cannot make a veth pair here"
ip link set "${pfx}0" netns "$a" && ip link set "${pfx}1" netns "$b" &&
ip -n "$a" addr add 10.251.0.1/24 dev "${pfx}0" && ip -n "$b" addr add 10.251.0.2/24 dev "${pfx}1" || exit 1
for n in "$a:${pfx}0" "$b:${pfx}1"; do
  ns=${n%%:*} dev=${n#*:}
  ip -n "$ns" link set lo up && ip -n "$ns" link set "$dev" up &&
  ip -n "$ns" route add 224.0.0.0/4 dev "$dev" || exit 1
done

# The peer's time limit is the whole run's: it ends on the checker's "done", or at the
# latest when its own waits give up.
ip netns exec "$b" timeout 400 "$program" --peer "$dir" "${pfx}1" > "$dir/peer.log" 2>&1 &
peer=$!
ip netns exec "$a" "$program" "$dir"
status=$?
touch "$dir/done"
wait "$peer"
peer_status=$?
peer=
if [ "$peer_status" != 0 ]; then
  echo "the peer ended with status $peer_status:"
  cat "$dir/peer.log"
  [ "$status" = 0 ] && status=1
fi
exit $status
