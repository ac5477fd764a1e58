#!/bin/bash
# End-to-end checks of the real window, each run on an X server of its own.
#   window_test.sh CASE GAME PROBE
# CASE: window | about | escape | close-box | alt-f4 | menu-exit
set -u

case_name=$1
game=$2
probe=$3
timeout_s=${E2E_TIMEOUT:-20}

source "$(dirname "$0")/lib.sh"

wait_exit_zero() {
    local deadline=$((SECONDS + timeout_s))
    while game_running; do
        ((SECONDS < deadline)) || fail "the program did not end after $1"
        sleep 0.1
    done
    wait "$game_pid"
    local rc=$?
    game_pid=
    [[ $rc -eq 0 ]] || fail "exit code $rc after $1, expected 0"
    echo "ok: $1 ends the program with exit code 0"
}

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

start_x
start_game
wait_for "the window \"Tamberlin 1.0\"" have_main_window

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
    grep -q "maximum size: 640 by $h" <<<"$hints" || fail "maximum size: $hints"
    echo "ok: fixed size (minimum = maximum = 640 x $h)"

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
    readout() { "$probe" count "$main_window" 520 "$menu_h" 120 24 '#ffff00'; }
    # "FPS: 60" has some 65 pixels of pure yellow; a few stray ones may be stars.
    readout_shown() { (($(readout) > 40)); }
    readout_gone() { (($(readout) < 10)); }
    wait_for "a corner without the readout" readout_gone
    xdotool key ctrl+f
    wait_for "the frame-rate readout on Ctrl+F" readout_shown
    xdotool key ctrl+f
    wait_for "the readout to go on the second Ctrl+F" readout_gone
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
*)
    fail "unknown case"
    ;;
esac
