#!/bin/sh
# What a test case did inside the virtual machine, for CTest: its log, and its exit code as
# this script's. Stands in front of the test program (CTest's test launcher), so a case
# list is still read from the program itself.
#
#   vm-result.sh <results dir> <program> [--gtest_filter=<case>] [...]
results=$1 program=$2
shift 2
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$program" "$@"
done
name=
for arg in "$@"; do
  case $arg in (--gtest_filter=*) name=${arg#--gtest_filter=};; esac
done
if [ -f "$results/skipped" ]; then
  cat "$results/skipped"
  exit 77
fi
[ -n "$name" ] || { echo "no --gtest_filter given"; exit 2; }
if [ ! -f "$results/$name.rc" ]; then
  echo "$name did not run in the virtual machine (see $results/console.log)"
  exit 1
fi
cat "$results/$name.log"
exit "$(cat "$results/$name.rc")"
