#!/bin/bash
# End-to-end checks of the real window, each run on an X server of its own.
#   window_test.sh CASE GAME PROBE [PICTURES]
# CASE: window | about | escape | close-box | alt-f4 | menu-exit | menu-keys
#       mouse-edge | fullscreen | fullscreen-start (these want PICTURES, the game's bitmaps)
set -u

case_name=$1
game=$2
probe=$3
pictures=${4:-}
timeout_s=${E2E_TIMEOUT:-20}

source "$(dirname "$0")/lib.sh"

# Stays alive for a moment: what was sent did not close it.
still_running_after() {
    local until=$((SECONDS + 1))
    while ((SECONDS <= until)); do
        game_running || fail "the program ended after $1"
        sleep 0.1
    done
}

geometry() { # WINDOW -> "x y width height"
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /^  Width/ {w=$2} /^  Height/ {h=$2} END {print x, y, w, h}'
}

# Visible popup windows (override-redirect) of the program.
popups() {
    local w
    for w in $(xdotool search --onlyvisible --classname '^tamberlin$' 2>/dev/null); do
        xwininfo -id "$w" | grep -q 'Override Redirect State: yes' && echo "$w"
    done
}
have_popup() { [[ -n $(popups) ]]; }
no_popup() { [[ -z $(popups) ]]; }

about_window=
have_about() {
    about_window=$(find_window 'About\.\.\.')
    [[ -n $about_window ]]
}
no_about() { [[ -z $(find_window 'About\.\.\.') ]]; }

# Full screen on a screen that is no whole multiple of the field: twice as large fits, with black
# borders of 210 pixels left and right and 70 above and below.
screen=1024x768
[[ $case_name == fullscreen* ]] && screen=1700x1100
[[ $case_name == scale-3 ]] && screen=2200x1700
start_x "$screen"
options=()
[[ $case_name == fullscreen-start ]] && options=(--fullscreen --scale 2)
[[ $case_name == scale-3 ]] && options=(--scale 3)
start_game "${options[@]}"
wait_for "the window \"Tamberlin 1.0\"" have_main_window
[[ $case_name == mouse-edge || $case_name == fullscreen* || $case_name == scale-3 ]] && [[ ! -d $pictures ]] && fail "no pictures folder"

# Ctrl+F's yellow readout at the top right of a frame at (X, Y) drawn SCALE times as large.
readout() { "$probe" count "$main_window" $(($1 + 520 * $3)) "$2" $((120 * $3)) $((24 * $3)) '#ffff00'; }
# "FPS: 60" has some 65 pixels of pure yellow at scale 1; a few stray ones may be stars.
readout_shown() { (($(readout "$@") > 40 * $3 * $3)); }
readout_gone() { (($(readout "$@") < 10 * $3 * $3)); }

# The side walls, left and right, found at SCALE in the window (or a saved shot of it): "x y" of
# each. Their top 12 rows are under the top wall and its texts; the rest shows whole.
side_wall=
walls() {
    if [[ -z $side_wall ]]; then
        side_wall=$work/wall.png
        "$probe" shot "$pictures/Vertical.bmp" "$side_wall" 0 12 12 468 || fail "cannot read Vertical.bmp"
    fi
    local w h
    read -r _ _ w h < <(geometry "$main_window")
    "$probe" find "${2:-$main_window}" "$side_wall" 0 0 "$w" "$h" "$1" | tr '\n' ' '
}
# The frame at (X, Y), SCALE times as large: both side walls where they belong.
frame_at() { [[ $(walls "$3") == "$1 $(($2 + 12 * $3)) $(($1 + 628 * $3)) $(($2 + 12 * $3)) " ]]; }

case $case_name in
window)
    # The game's "Times New Roman" is Liberation Serif; without it the texts would change shape.
    font=$(fc-match 'Times New Roman' 2>/dev/null)
    [[ $font == *Liberation*Serif* ]] || fail "\"Times New Roman\" is \"$font\" (fonts-liberation missing?)"
    name=$(xprop -id "$main_window" WM_NAME)
    [[ $name == 'WM_NAME(STRING) = "Tamberlin 1.0"' ]] || fail "caption: $name"
    echo "ok: caption \"Tamberlin 1.0\""

    read -r x y w h < <(geometry "$main_window")
    menu_h=$((h - 480))
    [[ $w -eq 640 ]] || fail "window width $w, expected 640"
    ((menu_h >= 12 && menu_h <= 60)) || fail "height $h leaves no plausible menu bar above 480"
    echo "ok: 640 x 480 client area below a ${menu_h}-pixel menu bar"

    hints=$(xprop -id "$main_window" WM_NORMAL_HINTS)
    grep -q "minimum size: 640 by $h" <<<"$hints" || fail "minimum size: $hints"
    grep -q "maximum size: 640 by $h" <<<"$hints" && fail "not resizable: $hints"
    echo "ok: resizable from 640 x $h up"

    # Motif hints: flags, functions, decorations. Minimize and close, never maximize.
    motif=$(xprop -id "$main_window" _MOTIF_WM_HINTS | sed 's/.*= //')
    IFS=', ' read -r _ functions decorations _ <<<"$motif"
    ((functions & 0x08)) || fail "no minimize function in $motif"
    ((functions & 0x20)) || fail "no close function in $motif"
    ((functions & 0x10)) && fail "maximize function in $motif"
    ((decorations & 0x20)) || fail "no minimize box in $motif"
    ((decorations & 0x40)) && fail "maximize box in $motif"
    echo "ok: minimize box, close, no maximize"

    cx=$(((1024 - w) / 2))
    cy=$(((768 - h) / 2))
    ((x >= cx - 1 && x <= cx + 1 && y >= cy - 1 && y <= cy + 1)) || fail "at $x,$y, centre is $cx,$cy"
    echo "ok: centred on the screen"

    # The menu bar is drawn in the style's colours, the game's picture below it.
    menu_bar_drawn() {
        local bar
        bar=$("$probe" pixel "$main_window" 1 1) || fail "cannot read the window's pixels"
        [[ $bar != "#000000" ]]
    }
    wait_for "the menu bar to be drawn" menu_bar_drawn
    # The title screen's walls: the top one along the client area's first 12 rows, the side ones
    # down to its last row (a client area placed lower would cut them short).
    walls_drawn() {
        local strip lit
        for strip in "0 $menu_h 640 12" "0 $menu_h 12 480" "628 $menu_h 12 480"; do
            # shellcheck disable=SC2086
            lit=$("$probe" count "$main_window" $strip '!#000000') || fail "cannot read the window's pixels"
            read -r _ _ sw sh <<<"$strip"
            ((lit == sw * sh)) || return 1
        done
    }
    wait_for "the walls around the client area" walls_drawn
    echo "ok: menu bar drawn, the walls frame the 640 x 480 client area"

    focus_main
    # The frame loop runs and keys reach the game: Ctrl+F brings the yellow frame-rate readout
    # to the top right corner of the client area, and a second Ctrl+F takes it away.
    wait_for "a corner without the readout" readout_gone 0 "$menu_h" 1
    xdotool key ctrl+f
    wait_for "the frame-rate readout on Ctrl+F" readout_shown 0 "$menu_h" 1
    xdotool key ctrl+f
    wait_for "the readout to go on the second Ctrl+F" readout_gone 0 "$menu_h" 1
    echo "ok: frames are presented, Ctrl+F shows and hides the frame-rate readout"

    xdotool key alt+o
    wait_for "the Options menu to open on Alt+O" have_popup
    read -r _ py pw ph < <(geometry "$(popups | head -n1)")
    ((py == y + menu_h)) || fail "menu at y $py, expected right below the menu bar ($((y + menu_h)))"
    ((ph >= 6 * 14)) || fail "menu height $ph is too small for its seven items"
    echo "ok: Alt+O opens the Options menu (${pw} x ${ph}) below the menu bar"
    xdotool key Escape
    wait_for "the menu to close on Escape" no_popup
    still_running_after "Escape in the open menu"
    "$probe" close "$main_window" || fail "cannot send the close request"
    wait_exit_zero "the close request"
    ;;
about)
    focus_main
    xdotool key F1
    wait_for "the box \"About...\" on F1" have_about
    transient=$(xprop -id "$about_window" WM_TRANSIENT_FOR)
    [[ $transient == *"$(printf '0x%x' "$main_window")"* ]] || fail "About box not owned by the window: $transient"
    echo "ok: F1 opens \"About...\" over the window"
    # Keys go to the box while it is open: Escape closes the box, not the game.
    xdotool key Escape
    wait_for "the About box to close on Escape" no_about
    still_running_after "Escape in the About box"
    echo "ok: Escape in the box closes only the box"
    focus_main
    xdotool key F1
    wait_for "the box \"About...\" again" have_about
    timeout "$timeout_s" xdotool windowfocus --sync "$about_window" || true
    xdotool key Return
    wait_for "the About box to close on Enter" no_about
    focus_main
    xdotool key Escape
    wait_exit_zero "Escape after the About box"
    ;;
escape)
    focus_main
    xdotool key Escape
    wait_exit_zero "Escape"
    ;;
close-box)
    "$probe" close "$main_window" || fail "cannot send the close request"
    wait_exit_zero "the close box (WM_DELETE_WINDOW)"
    ;;
alt-f4)
    focus_main
    xdotool key alt+F4
    wait_exit_zero "Alt+F4"
    ;;
menu-exit)
    focus_main
    xdotool key alt+o
    wait_for "the Options menu" have_popup
    xdotool key e
    wait_exit_zero "the menu command \"&Exit (ESC)\""
    ;;
menu-keys)
    read -r _ _ _ h < <(geometry "$main_window")
    menu_h=$((h - 480))
    focus_main
    # The "Options" title and the bar around it, as it looks at rest and as it looks now.
    bar() { "$probe" shot "$main_window" "$work/bar.png" 0 0 120 "$menu_h" || fail "cannot read the window's pixels"; }
    bar_drawn() { [[ $("$probe" pixel "$main_window" 1 1) != "#000000" ]]; }
    wait_for "the menu bar to be drawn" bar_drawn
    bar
    cp "$work/bar.png" "$work/bar-rest.png"
    bar_held() { bar && ! cmp -s "$work/bar.png" "$work/bar-rest.png"; }
    bar_at_rest() { bar && cmp -s "$work/bar.png" "$work/bar-rest.png"; }

    # Alt alone: the bar takes the keyboard, and shows it.
    xdotool key alt
    wait_for "the bar to show that it holds the keyboard after Alt" bar_held
    echo "ok: after Alt the bar marks \"Options\""
    xdotool key Escape
    wait_for "the bar to let go of the keyboard on Escape" bar_at_rest
    still_running_after "Escape in the menu bar"
    wait_for "a corner without the readout" readout_gone 0 "$menu_h" 1
    xdotool key ctrl+f
    wait_for "the readout on Ctrl+F after the bar let go" readout_shown 0 "$menu_h" 1
    echo "ok: Escape gives the keyboard back to the game: Ctrl+F works"

    # One Escape closes the menu and gives the keyboard back; nothing in between is lost.
    xdotool key alt+o
    wait_for "the Options menu to open on Alt+O" have_popup
    xdotool key Escape
    wait_for "the menu to close on Escape" no_popup
    wait_for "the bar at rest after Escape closed the menu" bar_at_rest
    xdotool key F1
    wait_for "the box \"About...\" on F1" have_about
    xdotool key Return
    wait_for "the About box to close on Enter" no_about
    xdotool key Escape
    wait_exit_zero "Alt+O, Escape, F1, Enter, Escape"
    ;;
mouse-edge)
    read -r _ _ _ h < <(geometry "$main_window")
    menu_h=$((h - 480))
    focus_main
    # The paddle's left edge, from its pixels at the bottom of the client area; empty while it is
    # gone (exploding after a lost ball, or no game).
    paddle_x() {
        game_running || fail "the program ended"
        "$probe" find "$main_window" "$pictures/barra.bmp" 12 $((menu_h + 430)) 616 34 | head -n1 | cut -d' ' -f1
    }
    paddle_shown() { [[ -n $(paddle_x) ]]; }
    # The game reads the keys once a frame: Z is held like a player holds it.
    xdotool keydown z
    wait_for "a game to start on Z" paddle_shown
    xdotool keyup z
    # COUNT moves of DX pixels to the right, some 20 ms apart.
    push() {
        local moves=() i
        for ((i = 0; i < $2; i++)); do moves+=(mousemove_relative "$1" 0 sleep 0.02); done
        xdotool "${moves[@]}"
    }
    # Twice the screen's width to the right: a pointer that is not brought back stands at the edge.
    push 50 40
    eval "$(xdotool getmouselocation --shell)"
    ((X < 1000)) || fail "the pointer went to x $X, the screen's edge"
    echo "ok: 2000 pixels of motion to the right leave the pointer at x $X, inside the window"
    # The same way again: the paddle, brought to the left by the keyboard when it is not there
    # already, moves right. A ball lost meanwhile brings a new paddle at the middle.
    deadline=$((SECONDS + timeout_s))
    moved=
    while [[ -z $moved ]]; do
        ((SECONDS < deadline)) || fail "the paddle does not follow the mouse past the screen's edge"
        x0=$(paddle_x)
        if [[ -z $x0 ]]; then
            xdotool keydown z sleep 0.1 keyup z  # after a lost game: a new one
            continue
        fi
        if ((x0 > 380)); then
            xdotool keydown Left sleep 0.15 keyup Left
            continue
        fi
        push 40 5
        x1=$(paddle_x)
        [[ -n $x1 ]] && ((x1 > x0)) && moved="$x0 -> $x1"
    done
    echo "ok: pushed on past the edge, the mouse still moves the paddle right ($moved)"
    focus_main
    xdotool key Escape
    wait_exit_zero "Escape"
    ;;
fullscreen)
    read -r x y w h < <(geometry "$main_window")
    menu_h=$((h - 480))
    focus_main
    wait_for "the frame in the window" frame_at 0 "$menu_h" 1
    xdotool key F11
    whole_screen() { [[ $(geometry "$main_window") == "0 0 1700 1100" ]]; }
    wait_for "the window to cover the screen on F11" whole_screen
    # Twice as large (the largest whole factor in 1700 x 1100), centred on black, no menu bar.
    wait_for "the frame twice as large at (210, 70)" frame_at 210 70 2
    for band in "0 0 1700 70" "0 1030 1700 70" "0 70 210 960" "1490 70 210 960"; do
        # shellcheck disable=SC2086
        lit=$("$probe" count "$main_window" $band '!#000000') || fail "cannot read the window's pixels"
        ((lit == 0)) || fail "$lit lit pixels in the border $band"
    done
    echo "ok: F11: full screen, the frame at scale 2 centred at (210, 70) on black, no menu bar"
    # The command keys work there too.
    wait_for "a corner without the readout" readout_gone 210 70 2
    xdotool key ctrl+f
    wait_for "the readout at scale 2 on Ctrl+F" readout_shown 210 70 2
    xdotool key ctrl+f  # it covers the right wall's top
    wait_for "the readout to go on the second Ctrl+F" readout_gone 210 70 2
    xdotool key F1
    wait_for "the box \"About...\" on F1" have_about
    xdotool key Return
    wait_for "the About box to close on Enter" no_about
    echo "ok: Ctrl+F and F1 in full screen"
    xdotool key F11
    as_it_was() { [[ $(geometry "$main_window") == "$x $y $w $h" ]]; }
    wait_for "the window back at $x,$y ${w}x$h on F11" as_it_was
    wait_for "the frame at scale 1 below the menu bar" frame_at 0 "$menu_h" 1
    hints=$(xprop -id "$main_window" WM_NORMAL_HINTS)
    grep -q "minimum size: 640 by $h" <<<"$hints" || fail "not the smallest size again: $hints"
    echo "ok: F11 again: the window as it was, at $x,$y, $w x $h"
    xdotool key Escape
    wait_exit_zero "Escape"
    ;;
fullscreen-start)
    whole_screen() { [[ $(geometry "$main_window") == "0 0 1700 1100" ]]; }
    wait_for "the window to cover the screen" whole_screen
    wait_for "the frame twice as large at (210, 70)" frame_at 210 70 2
    echo "ok: --fullscreen starts in full screen"
    focus_main
    xdotool key F11
    # The window of --scale 2: 1280 x 960 below the menu bar, centred on the screen.
    windowed() {
        read -r x y w h < <(geometry "$main_window")
        ((w == 1280 && h > 960 && x == 210 && y == (1100 - h) / 2))
    }
    wait_for "the centred window of scale 2 on F11" windowed
    wait_for "the frame at scale 2 below the menu bar" frame_at 0 $((h - 960)) 2
    echo "ok: F11 leaves it for the centred window at scale 2 ($w x $h at $x,$y)"
    xdotool key F11
    wait_for "full screen again on F11" whole_screen
    xdotool key Escape
    wait_exit_zero "Escape in full screen"
    ;;
scale-3)
    read -r x y w h < <(geometry "$main_window")
    top=$((h - 1440))
    ((w == 1920 && top > 0)) || fail "window $w x $h, expected 1920 wide with 1440 below a menu bar"
    wait_for "the frame three times as large below the menu bar" frame_at 0 "$top" 3
    # The title's picture waves and the stars move: frame after frame only what changed is sent,
    # and the window must stay each pixel a 3 x 3 block with the walls where they belong.
    for shot in $(seq 12); do
        "$probe" shot "$main_window" "$work/scaled.png" || fail "cannot read the window's pixels"
        mixed=$("$probe" blocks "$work/scaled.png" 0 "$top" 1920 1440 3)
        [[ $mixed == 0 ]] || fail "shot $shot: $mixed blocks of 3 x 3 hold two colours"
        [[ $(walls 3 "$work/scaled.png") == "0 $((top + 36)) 1884 $((top + 36)) " ]] ||
            fail "shot $shot: the walls are not where the frame puts them"
        sleep 0.4
    done
    echo "ok: twelve frames at scale 3, each pixel a block"
    focus_main
    xdotool key Escape
    wait_exit_zero "Escape"
    ;;
*)
    fail "unknown case"
    ;;
esac
