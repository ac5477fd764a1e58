#!/bin/bash
# CPU and memory of the real window on a private X server, idle on its first screen.
#   measure_cpu.sh GAME [SECONDS] [KEYS...]
# KEYS are xdotool key names sent once the window is up (e.g. ctrl+f for the frame-rate readout).
set -u
game=$1
seconds=${2:-10}
shift $(($# >= 2 ? 2 : 1))

work=$(mktemp -d "${TMPDIR:-/tmp}/tamberlin-cpu.XXXXXX")
xvfb_pid=
game_pid=
stop() {
    local pid=$1
    kill -0 "$pid" 2>/dev/null || return 0
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}
cleanup() {
    [[ -n $game_pid ]] && stop "$game_pid"
    [[ -n $xvfb_pid ]] && stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 200); do [[ -s $work/display ]] && break; sleep 0.1; done
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY
mkdir -p "$work/run" "$work/runtime" && chmod 700 "$work/runtime"
(cd "$work/run" && QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" exec "$game") >"$work/log" 2>&1 &
game_pid=$!
window=
for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name '^Tamberlin 1\.0$' 2>/dev/null | head -n1)
    [[ -n $window ]] && break
    sleep 0.1
done
[[ -n $window ]] || { echo "no window" >&2; exit 1; }
timeout 20 xdotool windowfocus --sync "$window"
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
