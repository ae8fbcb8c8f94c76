#!/bin/sh
# Runs every benchmark and writes what they print, a Markdown report and a plot of the note
# timing error per JACK period into one folder:   bench/run-all.sh BUILD-DIR OUT-DIR
# (make bench runs it, in about ten minutes once built). Figures from a shared machine are noisy: the
# report names the machine and the moment they were taken.
set -e
build=${1:-build}
out=${2:-$build/bench-results}
mkdir -p "$out"

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
machine="$(uname -srm), $(nproc) cores, ${cpu:-unknown CPU}"
echo "machine: $machine"

echo "== clock_timing (30 s)"
"$build/bench/clock_timing/clock_timing" 30 | tee "$out/clock_timing.txt"
echo "== midi_timing"
midi_quiet="--seconds 30 --periods 64,256,1024 --tempos 58,32"
"$build/bench/midi_timing/midi_timing_bench" $midi_quiet \
  --table "$out/midi_timing.md" --data "$out/midi_timing.dat" | tee "$out/midi_timing.txt"
echo "== midi_timing, every core busy"
midi_loaded="--seconds 20 --periods 64,256,1024 --tempos 58,32 --load"
"$build/bench/midi_timing/midi_timing_bench" $midi_loaded \
  --table "$out/midi_timing-load.md" --data "$out/midi_timing-load.dat" | tee "$out/midi_timing-load.txt"
echo "== synth_latency"
synth_latency="--seconds 8 --starts 3 --periods 64,256,1024"
"$build/bench/synth_latency/synth_latency_bench" $synth_latency \
  --table "$out/synth_latency.md" | tee "$out/synth_latency.txt"
echo "== startup"
"$build/bench/startup/bench_startup" 3 | tee "$out/startup.txt"
echo "== link_timing"
"$build/bench/link_timing/link_timing_bench" 50 | tee "$out/link_timing.txt"
echo "== sync_timing"
"$build/bench/sync_timing/sync_timing_bench" 10 | tee "$out/sync_timing.txt"
echo "== jack_return"
"$build/bench/jack_return/jack_return_bench" --runs 8 --first 2 | tee "$out/jack_return.txt"

gnuplot <<PLOT
set terminal pngcairo size 800,450 font "DejaVu Sans,10"
set output "$out/note-timing.png"
set title "Note timing error against each path's own grid (p99 and max of |fit residual|)"
set xlabel "JACK period (frames at 48 kHz)"
set ylabel "error (µs)"
set logscale x 2
set xtics (64, 256, 1024)
set xrange [48:1400]
set yrange [0:*]
set key inside left top opaque box
set grid ytics
plot "$out/midi_timing.dat" using 1:2 with linespoints title "port p99, 130 ms", \
     "" using 1:3 with linespoints title "port max, 130 ms", \
     "" using 1:4 with linespoints title "synth p99, 130 ms", \
     "" using 1:5 with linespoints title "synth max, 130 ms", \
     "" using 1:6 with linespoints dashtype 2 title "QMidiArp p99, 125 ms, beside 130", \
     "" using 1:7 with linespoints dashtype 2 title "QMidiArp max, 125 ms, beside 130", \
     "" using 1:8 with linespoints title "port p99, 230 ms", \
     "" using 1:9 with linespoints title "port max, 230 ms", \
     "" using 1:10 with linespoints title "synth p99, 230 ms", \
     "" using 1:11 with linespoints title "synth max, 230 ms", \
     "" using 1:12 with linespoints dashtype 2 title "QMidiArp p99, 125 ms, beside 230", \
     "" using 1:13 with linespoints dashtype 2 title "QMidiArp max, 125 ms, beside 230"
PLOT

{
  echo "# Benchmark results"
  echo
  echo "Taken $(date -u '+%Y-%m-%d %H:%M UTC') on $machine."
  echo
  echo "## Note timing (midi_timing_bench $midi_quiet)"
  echo
  cat "$out/midi_timing.md"
  echo
  echo "![Note timing error per JACK period](note-timing.png)"
  echo
  echo "## Note timing, every core busy (midi_timing_bench $midi_loaded)"
  echo
  cat "$out/midi_timing-load.md"
  echo
  echo "## The built-in synthesizer against the MIDI port (synth_latency_bench $synth_latency)"
  echo
  cat "$out/synth_latency.md"
  echo
  for name in clock_timing startup link_timing sync_timing jack_return; do
    echo "## $name"
    echo
    echo '```'
    cat "$out/$name.txt"
    echo '```'
    echo
  done
} > "$out/report.md"
echo "wrote $out/report.md and $out/note-timing.png"
