#!/bin/bash
# The game natively on a Wayland compositor of its own (weston, headless, the pixman renderer):
# it opens there, draws the title (the compositor's pixels, read by its screenshooter) and, in a
# game, the paddle follows the mouse's motion on past the window's edge with the pointer held.
#   wayland_test.sh GAME PROBE PICTURES INPUT_MODULE
# INPUT_MODULE is the weston module that gives the headless compositor a seat (weston_input.c).
set -u

case_name=wayland
game=$1
probe=$2
pictures=$3
module=$(realpath "$4")
timeout_s=${E2E_TIMEOUT:-30}

source "$(dirname "$0")/lib.sh"
for tool in weston weston-screenshooter mkfifo; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps installs it)"
done
[[ -d $pictures && -f $module ]] || fail "no pictures folder or no input module"

# The compositor: its own runtime folder and socket; input through the module's FIFO.
mkdir -p "$work/wl" "$work/shots"
chmod 700 "$work/wl"
mkfifo "$work/input"
socket=tamberlin-e2e-$$
unset DISPLAY
export XDG_RUNTIME_DIR=$work/wl WAYLAND_DISPLAY=$socket
(
    cd "$work/shots" || exit 1
    export WESTON_INPUT_FIFO=$work/input
    exec weston --backend=headless-backend.so --use-pixman --width=1024 --height=768 --socket="$socket" \
        --no-config --debug --modules="$module"
) >"$work/weston.log" 2>&1 &
weston_pid=$!
trap 'cleanup; stop "$weston_pid"' EXIT
compositor_up() {
    kill -0 "$weston_pid" 2>/dev/null || { sed 's/^/  weston: /' "$work/weston.log" >&2; fail "weston ended"; }
    test -S "$XDG_RUNTIME_DIR/$socket"
}
wait_for "the compositor's socket" compositor_up
# Held open for writing: each line reaches the module at once, and no write blocks.
exec 5<>"$work/input"
send() { printf '%s\n' "$@" >&5; }

version=$(QT_QPA_PLATFORM= "$game" --version | sed -n 2p)
[[ $version == "platform: Wayland" ]] || fail "--version says '$version' with only Wayland offered"
echo "ok: --version says '$version'"

mkdir -p "$work/run"
(
    cd "$work/run" || exit 1
    unset QT_QPA_PLATFORM
    export SDL_AUDIODRIVER=dummy
    exec "$game" --dir . --mouse direction
) >"$work/game.log" 2>&1 &
game_pid=$!

shot=$work/shot.png
take_shot() {
    game_running || fail "the program ended"
    rm -f "$work/shots"/wayland-screenshot*.png
    (cd "$work/shots" && weston-screenshooter) >/dev/null 2>&1 || return 1
    mv "$work/shots"/wayland-screenshot*.png "$shot" 2>/dev/null
}

# The frame, found by its left wall (the rows below the top wall's texts), in the compositor's
# pixels; then the title's picture "presenta" in its box at (147, 195) of the frame, drawn.
wall=$work/wall.png
"$probe" shot "$pictures/Vertical.bmp" "$wall" 0 12 12 468 || fail "cannot read Vertical.bmp"
fx= fy=
frame_found() {
    take_shot || return 1
    local at
    at=$("$probe" find "$shot" "$wall" 0 0 1024 768 | head -n1)
    [[ -n $at ]] || return 1
    read -r fx fy <<<"$at"
    fy=$((fy - 12))
}
share() { # X Y W H of the frame: per cent of the rectangle that is not black
    echo $(($("$probe" count "$shot" $((fx + $1)) $((fy + $2)) "$3" "$4" '!#000000') * 100 / ($3 * $4)))
}
presenta_shown() { frame_found && (($(share 150 198 340 84) >= 95 && $(share 70 60 500 90) < 3)); }
wait_for "the title's picture on the screen" presenta_shown
echo "ok: the title drawn natively, the frame at ($fx, $fy) of the screen"

paddle_x() { # the paddle's left edge in the frame, empty while it is not there
    take_shot || return 0
    local x
    x=$("$probe" find "$shot" "$pictures/barra.bmp" $((fx + 12)) $((fy + 430)) 616 34 | head -n1 | cut -d' ' -f1)
    [[ -n $x ]] && echo $((x - fx))
}
paddle_shown() { [[ -n $(paddle_x) ]]; }

# Into the play area, a click (the compositor gives the keyboard and a pointer lock to what was
# clicked), then Z held like a player holds it.
send "to $((fx + 320)) $((fy + 300))" "button 272 1" "button 272 0"
sleep 0.3
send "key 44 1"
wait_for "a game to start on Z" paddle_shown
send "key 44 0"

push() { # COUNT moves of DX pixels to the right, some 20 ms apart
    local i
    for ((i = 0; i < $2; i++)); do
        send "move $1 0"
        sleep 0.02
    done
}
# Twice the screen's width to the right: a pointer not held would be at the screen's edge, out of
# the window, and would move nothing more.
push 50 40
deadline=$((SECONDS + timeout_s))
moved=
while [[ -z $moved ]]; do
    ((SECONDS < deadline)) || fail "the paddle does not follow the mouse past the window's edge"
    x0=$(paddle_x)
    if [[ -z $x0 ]]; then
        send "key 44 1"
        sleep 0.1
        send "key 44 0"  # after a lost ball or game: go on
        continue
    fi
    if ((x0 > 380)); then
        send "key 105 1"
        sleep 0.15
        send "key 105 0"
        continue
    fi
    push 40 5
    x1=$(paddle_x)
    [[ -n $x1 ]] && ((x1 > x0)) && moved="$x0 -> $x1"
done
echo "ok: 2000 pixels of motion to the right, and on: the paddle still moves right ($moved)"

grep -q "cursor position" "$work/game.log" && fail "Qt warned about the cursor"
echo "ok: no cursor warnings"
send "key 1 1" "key 1 0"
wait_exit_zero "Escape"
