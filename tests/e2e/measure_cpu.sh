#!/bin/bash
# CPU and memory of the real window on a private X server, idle on its first screen.
#   measure_cpu.sh GAME [SECONDS] [KEYS...]
# KEYS are xdotool key names sent once the window is up (e.g. ctrl+f for the frame-rate readout).
# A quick look; bench/window_cost.sh measures every screen per frame, against a peer program.
set -u
game=$(realpath "$1")
seconds=${2:-10}
shift $(($# >= 2 ? 2 : 1))
case_name=cpu
timeout_s=20
source "$(dirname "$0")/lib.sh"

start_x
start_game
wait_for "the window" have_main_window
focus_main
for key in "$@"; do xdotool key "$key"; done
sleep 2  # past start-up

cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
g0=$(cpu "$game_pid") x0=$(cpu "$xvfb_pid") t0=$(date +%s.%N)
sleep "$seconds"
g1=$(cpu "$game_pid") x1=$(cpu "$xvfb_pid") t1=$(date +%s.%N)
awk -v g=$((g1 - g0)) -v x=$((x1 - x0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
    s = t1 - t0
    printf "game %.1f %% of a core, X server %.1f %% (over %.1f s)\n", 100 * g / hz / s, 100 * x / hz / s, s }'
echo "game: $(grep VmRSS "/proc/$game_pid/status" | tr -s ' '), $(grep Threads "/proc/$game_pid/status" | tr -s '\t' ' ')"
