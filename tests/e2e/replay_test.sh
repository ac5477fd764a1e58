#!/bin/bash
# A session in the real window, written with --record and played back headless by tamberlin-sim:
# the replay must end exactly where the session did (score, lives, level, ball and paddle).
# With --smooth the session has smooth motion on, and its replay ends the same with it and without.
#   replay_test.sh GAME SIM [--smooth]
set -u

case_name=replay${3:+-smooth}
game=$1
sim=$2
smooth=(${3:+--smooth})
timeout_s=${E2E_TIMEOUT:-20}

source "$(dirname "$0")/lib.sh"

start_x
mkdir -p "$work/run" "$work/runtime"
chmod 700 "$work/runtime"
(
    cd "$work/run" || exit 1
    export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=dummy
    exec "$game" --record "$work/session.journal" "${smooth[@]}"
) >"$work/game.log" 2>&1 &
game_pid=$!
wait_for "the window \"Tamberlin 1.0\"" have_main_window
focus_main
sleep 0.5

# A short game: started with Z, the paddle steered both ways, a pause and its end, a new game.
xdotool keydown z; sleep 0.2; xdotool keyup z
sleep 1
xdotool keydown Left; sleep 0.6; xdotool keyup Left
xdotool keydown Right; sleep 0.4; xdotool keyup Right
xdotool key --delay 40 ctrl+p; sleep 0.5; xdotool key --delay 40 ctrl+p
sleep 0.8
xdotool mousemove_relative -- -40 0; sleep 0.3
xdotool key --delay 40 ctrl+j
sleep 1.2
xdotool keydown Right; sleep 0.3; xdotool keyup Right
sleep 0.5
xdotool key --delay 40 Escape
for _ in $(seq 100); do game_running || break; sleep 0.1; done
game_running && fail "Escape did not end the program"
wait "$game_pid"
rc=$?
game_pid=
((rc == 0)) || fail "the program ended with $rc"

end_line=$(tail -n1 "$work/session.journal")
[[ $end_line == E* ]] || fail "the journal has no end entry: $end_line"
IFS=';' read -r _ score lives level mode _ _ paddle <<<"$end_line"
((mode == 2 && level == 1 && lives >= 1)) || fail "the session did not end in a game: $end_line"
[[ $paddle != - ]] || fail "no paddle at the end: $end_line"

QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" \
    "$sim" --replay "$work/session.journal" --png 60:"$work/replay.png" >"$work/replay.out" 2>&1
rc=$?
cat "$work/replay.out"
((rc == 0)) || fail "the replay went another way (exit $rc)"
grep -q "^end: GameMode 2, Score $score, Lives $lives, Level $level," "$work/replay.out" ||
    fail "the replay's end is not the session's: $end_line"
[[ -s $work/replay.png ]] || fail "the replay showed no frame 60"
if ((${#smooth[@]})); then
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" \
        "$sim" --replay "$work/session.journal" --smooth >"$work/replay-smooth.out" 2>&1 ||
        fail "the replay with --smooth went another way: $(cat "$work/replay-smooth.out")"
    cmp -s "$work/replay.out" "$work/replay-smooth.out" || fail "the replay with --smooth ends elsewhere"
fi
echo "ok: the replay ends where the session did: $end_line"
