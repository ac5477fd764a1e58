#!/bin/bash
# The game's screens in the real window, checked from its pixels.
#   screens_test.sh CASE GAME PROBE PICTURES
# CASE: attract    the title pictures, the records and the demo, in one pass of the attract cycle
#       name-entry a game lost without input, the name dialog, the saved table, the records screen
# PICTURES is the folder of the game's bitmaps (the ball and the bricks are looked for by their
# pixels). With E2E_SHOTS set to a folder, the checked shots are kept there as title.png,
# records.png, demo.png and play.png.
set -u

case_name=$1
game=$2
probe=$3
pictures=$4
timeout_s=${E2E_TIMEOUT:-20}

source "$(dirname "$0")/lib.sh"
# A failure keeps the shot it was looking at, when shots are kept.
eval "lib_$(declare -f fail)"
fail() {
    [[ -n ${E2E_SHOTS:-} && -s ${shot:-} ]] && cp "$shot" "$E2E_SHOTS/failed-$case_name.png"
    lib_fail "$@"
}
command -v python3 >/dev/null || fail "python3 is missing"

now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# Like wait_for, with a time of its own.
wait_up_to() {
    local saved=$timeout_s
    timeout_s=$1
    shift
    wait_for "$@"
    timeout_s=$saved
}

# The 640 x 480 client area below the menu bar.
menu_h=
shot=$work/shot.png
take_shot() {
    game_running || fail "the program ended"
    if [[ -z $menu_h ]]; then
        menu_h=$(($(xwininfo -id "$main_window" | awk '/^  Height/ {print $2}') - 480))
    fi
    "$probe" shot "$main_window" "$shot" 0 "$menu_h" 640 480 || fail "cannot read the window's pixels"
}

keep() { # NAME: the last shot, for the docs
    [[ -n ${E2E_SHOTS:-} ]] && cp "$shot" "$E2E_SHOTS/$1"
    return 0
}

count() { "$probe" count "$shot" "$@"; }            # X Y W H [!]#rrggbb
share() { # X Y W H: percent of the rectangle that is not black
    echo $(($("$probe" count "$shot" "$@" '!#000000') * 100 / ($3 * $4)))
}

# The pictures, their boxes centred on the client area: presenta 346 x 90, NombreJuego 500 x 168.
# The wave moves their rows up to 2 pixels sideways, so the inside is taken 3 pixels in.
presenta_inside=(150 198 340 84)
title_inside=(70 156 500 168)
title_left=(75 170 60 140)  # the first letter of NombreJuego, outside the presenta box
above=(70 60 500 90)
below=(70 330 500 90)

presenta_shown() {
    take_shot
    (($(share "${presenta_inside[@]}") >= 95 && $(share "${title_left[@]}") < 3 &&
        $(share "${above[@]}") < 3 && $(share "${below[@]}") < 3))
}

title_shown() {
    take_shot
    (($(share "${title_inside[@]}") >= 35 && $(share "${title_left[@]}") >= 25 &&
        $(share "${above[@]}") < 3 && $(share "${below[@]}") < 3))
}

# "The best 10 records:" at (50, 30), left of where the blinking prompt begins; rows k at 50 + 35k.
heading() { count 50 30 95 34 '#00ff00'; }
records_shown() {
    take_shot
    (($(heading) >= 150)) || return 1
    local k
    for k in $(seq 10); do
        (($(count 50 $((50 + 35 * k)) 450 32 '#ffff00') >= 300)) || return 1
    done
}

bricks() {
    local brick
    for brick in cuadro cuadro1 nocortado Solido; do
        "$probe" find "$shot" "$pictures/$brick.bmp" 12 45 616 265
    done | wc -l
}
ball() { "$probe" find "$shot" "$pictures/spread.bmp" 12 12 616 468; }

# A field of bricks, without the records' heading over it.
field_shown() {
    take_shot
    (($(bricks) > 0 && $(heading) < 20))
}

quit() {
    focus_main
    xdotool key Escape
    wait_exit_zero "Escape"
}

start_x

case $case_name in
attract)
    started=$(now_ms)
    start_game
    wait_for "the window \"Tamberlin 1.0\"" have_main_window

    wait_for "the picture \"presenta\" in its box" presenta_shown
    stars=$(($("$probe" count "$shot" "${above[@]}" '!#000000') + $("$probe" count "$shot" "${below[@]}" '!#000000')))
    ((stars >= 10)) || fail "only $stars lit pixels above and below the picture: no stars?"
    echo "ok: \"presenta\" fills its box at (147, 195), black with $stars star pixels around it"

    wait_for "the picture \"NombreJuego\"" title_shown
    at=$(($(now_ms) - started))
    ((at >= 5000)) || fail "\"NombreJuego\" after $at ms, before the 5 s of \"presenta\" were over"
    keep title.png
    echo "ok: \"NombreJuego\" in its box at (70, 156) after $at ms"

    wait_up_to 30 "the records screen" records_shown
    at=$(($(now_ms) - started))
    ((at >= 15000)) || fail "the records screen after $at ms, before the 15 s of the title were over"
    keep records.png
    echo "ok: the green heading and ten yellow rows after $at ms"

    wait_up_to 30 "the demo" field_shown
    at=$(($(now_ms) - started))
    ((at >= 30000)) || fail "the demo after $at ms, before the 15 s of the records were over"
    echo "ok: the demo's bricks after $at ms"

    # Two shots a moment apart, each with the one ball in it, at two places.
    ball_moves() {
        take_shot
        first=$(ball)
        [[ $(wc -l <<<"$first") -eq 1 && -n $first ]] || return 1
        cp "$shot" "$work/first.png"
        sleep 0.2
        take_shot
        second=$(ball)
        [[ $(wc -l <<<"$second") -eq 1 && -n $second && $second != "$first" ]]
    }
    wait_for "a ball that moves" ball_moves
    (($(bricks) > 0)) || fail "no bricks left in the demo"
    keep demo.png
    echo "ok: the ball moves from ($first) to ($second)"
    quit
    ;;
name-entry)
    # Ten results of 0 points, each with a name and a date of its own: any game earns place 1.
    mkdir -p "$work/run"
    python3 - "$work/run/Registros.bin" <<'EOF' || fail "cannot write the table"
import struct, sys
entries = (struct.pack("<B10sdi", 5, b"Zero%d" % k, 45000.25 + k, 0) for k in range(10))
open(sys.argv[1], "wb").write(b"".join(entries))
EOF
    cp "$work/run/Registros.bin" "$work/before.bin"
    start_game
    wait_for "the window \"Tamberlin 1.0\"" have_main_window
    wait_for "the title screen" presenta_shown
    focus_main
    # The game reads which keys are down once a frame: a press is held like a player holds it.
    xdotool keydown z
    wait_for "a game to start on Z" field_shown
    xdotool keyup z
    started=$(now_ms)
    echo "ok: Z starts a game"
    # The top of the client area, clear of the dialog (centred on the screen): stars and texts.
    top_band() { "$probe" shot "$main_window" "$1" 0 "$menu_h" 640 150 || fail "cannot read the window's pixels"; }
    top_band "$work/band1.png"
    sleep 0.3
    top_band "$work/band2.png"
    ! cmp -s "$work/band1.png" "$work/band2.png" || fail "the play screen does not change"

    dialog=
    dialog_shown() {
        game_running || fail "the program ended during the game"
        if [[ -n ${E2E_SHOTS:-} && ! -s $E2E_SHOTS/play.png ]] && (($(now_ms) - started > 2500)); then
            take_shot
            keep play.png
        fi
        dialog=$(find_window 'Congratulations, you get the place 1')
        [[ -n $dialog ]]
    }
    wait_up_to 120 "the name dialog after the lost balls" dialog_shown
    echo "ok: the three balls lost without input, \"Congratulations, you get the place 1\" after $(($(now_ms) - started)) ms"
    # No frame runs while the dialog is up.
    top_band "$work/band1.png"
    sleep 0.5
    top_band "$work/band2.png"
    cmp -s "$work/band1.png" "$work/band2.png" || fail "the screen goes on changing under the name dialog"
    echo "ok: the screen stands still under the dialog"

    # Ten characters, a blank among them: as long as a name may be.
    name='E2E Tester'
    timeout "$timeout_s" xdotool windowfocus --sync "$dialog" || fail "cannot focus the dialog"
    dialog_has_focus() { [[ $(xdotool getwindowfocus) == "$dialog" ]]; }
    wait_for "the dialog to take the keys" dialog_has_focus
    xdotool type --delay 20 "$name"
    xdotool key Return
    no_dialog() { [[ -z $(find_window 'Congratulations, .*') ]]; }
    wait_for "the dialog to accept \"$name\"" no_dialog
    saved() { ! cmp -s "$work/run/Registros.bin" "$work/before.bin"; }
    wait_for "Registros.bin to be written" saved
    python3 - "$work/run/Registros.bin" "$work/before.bin" "$name" <<'EOF' || fail "Registros.bin after the name entry"
import datetime, struct, sys
data = open(sys.argv[1], "rb").read()
before = open(sys.argv[2], "rb").read()
name = sys.argv[3].encode("latin-1")
if len(data) != 230:
    sys.exit(f"{len(data)} bytes, expected 230")
length, chars, date, score = struct.unpack_from("<B10sdi", data, 0)
now = (datetime.datetime.now() - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
problems = []
if chars[:length] != name:
    problems.append(f"entry 1 is named {chars[:length]!r}, expected {name!r}")
if score < 0:
    problems.append(f"entry 1 has {score} points")
if abs(date - now) > 300 / 86400:
    problems.append(f"entry 1 is dated {date}, now is {now}")
if data[23:] != before[:207]:
    problems.append("entries 2 to 10 are not the old entries 1 to 9")
if problems:
    sys.exit("; ".join(problems))
print(f"ok: Registros.bin holds \"{name.decode()}\" with {score} points in entry 1, the old 1 to 9 below it")
EOF
    wait_for "the records screen after the name entry" records_shown
    echo "ok: the records screen follows the name entry"
    quit
    ;;
*)
    fail "unknown case"
    ;;
esac
