#!/usr/bin/env bash
# Starts the simulated laboratory and the program under Xvfb (a real X server without a
# screen), lets the program validate the laboratory's setup, open the four-wire/furnace
# example and measure, and writes a PNG of every page into out/screenshots/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null
tavlo="$root/build/apps/tavlo/tavlo"
sim="$root/build/sim/tavlo-sim"
out="$root/out"
lab="$out/lab-screenshots"
shots="$out/screenshots"
rm -rf "$shots" "$lab"
mkdir -p "$lab" "$shots"
"$sim" --data-folder "$lab" >/dev/null &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true; wait $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^\[Ports\]' "$lab/Utility/ports.ini" 2>/dev/null && break
  sleep 0.1
done
# The program writes the pictures itself after its first engine run, then closes.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x950x24" \
  "$tavlo" --data-folder "$lab" --setup "$lab/Device Setups/simlab.tdq" --validate \
  --screenshots "$shots" "$lab/Measurements/Examples/FourWireFurnace.mea" \
  "$lab/Measurements/Examples/ImpedanceSweep.mea" "$lab/Measurements/Examples/FlowRamp.mea"
ls -1 "$shots"
