#!/bin/bash
# The game natively on a Wayland compositor of its own (weston, headless, the pixman renderer):
# it opens there, draws the title (the compositor's pixels, read by its screenshooter) and, in a
# game, the paddle follows the mouse's motion on past the window's edge with the pointer held.
#   wayland_test.sh GAME PROBE PICTURES INPUT_MODULE [SCALE]
# INPUT_MODULE is the weston module that gives the headless compositor a seat (weston_input.c).
# With SCALE 2 the output has that scale (a HiDPI screen): the window keeps its size on the
# screen and the frame is drawn at the screen's pixels, each of the game's pixels a 2 x 2 block,
# not blown up by the compositor; the test ends after the title.
set -u

case_name=wayland
game=$1
probe=$2
pictures=$3
module=$(realpath "$4")
scale=${5:-1}
((scale > 1)) && case_name=wayland-scale-$scale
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
    exec weston --backend=headless-backend.so --use-pixman --width=1024 --height=768 --scale="$scale" \
        --socket="$socket" --no-config --debug --modules="$module"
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
# pixels (each of the game's a block of scale x scale); then the title's picture "presenta" in its
# box at (147, 195) of the frame, drawn. Positions are in the game's pixels from here on.
wall=$work/wall.png
"$probe" shot "$pictures/Vertical.bmp" "$wall" 0 12 12 468 || fail "cannot read Vertical.bmp"
fx= fy=
frame_found() {
    take_shot || return 1
    local at
    at=$("$probe" find "$shot" "$wall" 0 0 $((1024 * scale)) $((768 * scale)) "$scale" | head -n1)
    [[ -n $at ]] || return 1
    read -r fx fy <<<"$at"
    fy=$((fy - 12 * scale))
}
share() { # X Y W H of the frame: per cent of the rectangle that is not black
    local n
    n=$("$probe" count "$shot" $((fx + $1 * scale)) $((fy + $2 * scale)) $(($3 * scale)) $(($4 * scale)) '!#000000')
    echo $((n * 100 / ($3 * $4 * scale * scale)))
}
presenta_shown() { frame_found && (($(share 150 198 340 84) >= 95 && $(share 70 60 500 90) < 3)); }
wait_for "the title's picture on the screen" presenta_shown
echo "ok: the title drawn natively, the frame at ($fx, $fy) of the screen"
if ((scale > 1)); then
    # The window's size on the screen: the frame's right wall, 628 of the game's pixels on.
    "$probe" shot "$pictures/Vertical.bmp" "$work/right.png" 0 12 12 468 || fail "cannot read Vertical.bmp"
    [[ -n $("$probe" find "$shot" "$work/right.png" $((fx + 628 * scale)) $((fy + 12 * scale)) $((12 * scale)) \
        $((468 * scale)) "$scale" | head -n1) ]] || fail "the frame is not 640 x 480 at scale $scale"
    echo "ok: the frame is 640 x 480 of the game's pixels at scale $scale, each a $scale x $scale block"
    send "to $((fx / scale + 320)) $((fy / scale + 300))" "button 272 1" "button 272 0"
    sleep 0.3
    send "key 1 1" "key 1 0"
    wait_exit_zero "Escape"
    exit 0
fi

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

# F11: the whole screen, the frame at its centre (at scale 1 on 1024 x 768); F11 again: a window
# once more, placed by the compositor.
send "key 87 1" "key 87 0"
at_centre() { frame_found && ((fx == (1024 - 640) / 2 && fy == (768 - 480) / 2)); }
wait_for "the frame at the screen's centre after F11" at_centre
echo "ok: F11 gives the frame the whole screen"
send "key 87 1" "key 87 0"
windowed() { frame_found && ! ((fx == (1024 - 640) / 2 && fy == (768 - 480) / 2)); }
wait_for "a window again after F11 twice" windowed
echo "ok: F11 again gives back the window, the frame at ($fx, $fy)"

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
