#!/bin/bash
# The real window and its settings, each case on an X server of its own.
#   settings_test.sh CASE GAME
# CASE: fit       --scale 3 on a 1280 x 1024 screen opens the largest window that fits, and says so
#       records   without --dir the records go to $XDG_DATA_HOME/tamberlin whatever the working
#                 directory; --dir . keeps them in the working directory
#       settings  the settings file is read at start, the command line overrides it for the run,
#                 and the Settings box (from the menu, by the keyboard) cancels on Escape, takes a key
#                 and saves on Enter
set -u

case_name=$1
game=$2
timeout_s=${E2E_TIMEOUT:-20}

source "$(dirname "$0")/../e2e/lib.sh"

geometry() { # WINDOW -> "x y width height"
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /^  Width/ {w=$2} /^  Height/ {h=$2} END {print x, y, w, h}'
}

wait_exit() {
    local deadline=$((SECONDS + timeout_s))
    while game_running; do
        ((SECONDS < deadline)) || fail "the program did not end after $1"
        sleep 0.1
    done
    wait "$game_pid" || fail "exit code $? after $1"
    game_pid=
}

# Starts the game, waits for its window and reads its width into $width.
open_game() {
    start_game "$@"
    wait_for "the window \"Tamberlin 1.0\"" have_main_window
    sized() {
        read -r _ _ width _ < <(geometry "$main_window")
        [[ -n $width ]] && ((width >= 640))
    }
    wait_for "the window's size" sized
}

quit_game() {
    focus_main
    xdotool key Escape
    wait_exit "Escape"
}

conf=$XDG_CONFIG_HOME/tamberlin/tamberlin.conf

case $case_name in
fit)
    start_x 1280x1024
    open_game --scale 3
    fits() {
        read -r x y w h < <(geometry "$main_window")
        ((w == 1280 && h > 960 && h <= 1024 && x >= 0 && y >= 0 && y + h <= 1024))
    }
    wait_for "a window of scale 2 inside the screen" fits
    echo "ok: --scale 3 on 1280 x 1024: a $w x $h window at $x,$y"
    notice=$(grep -c "scale 3 does not fit the screen: the window opens at scale 2" "$work/game.log")
    [[ $notice -eq 1 ]] || fail "no one-line notice on standard error: $(cat "$work/game.log")"
    echo "ok: one line on standard error says so"
    quit_game
    ;;
settings)
    start_x 1700x1100
    mkdir -p "$(dirname "$conf")"
    printf '[window]\nscale=2\n' >"$conf"
    open_game
    [[ $width -eq 1280 ]] || fail "the saved scale 2 gave a window $width wide"
    echo "ok: the saved scale 2 is read at start"
    quit_game

    open_game --scale 1
    [[ $width -eq 640 ]] || fail "--scale 1 over the saved 2 gave a window $width wide"
    grep -q '^scale=2$' "$conf" || fail "the command line changed the file: $(cat "$conf")"
    echo "ok: --scale 1 overrides it for the run and leaves the file alone"

    have_settings() { [[ -n $(find_window 'Settings') ]]; }
    no_settings() { [[ -z $(find_window 'Settings') ]]; }
    # The menu is a popup (override-redirect) of the program's.
    have_popup() {
        local w
        for w in $(xdotool search --onlyvisible --classname '^tamberlin$' 2>/dev/null); do
            xwininfo -id "$w" | grep -q 'Override Redirect State: yes' && return 0
        done
        return 1
    }
    open_settings() {
        focus_main
        xdotool key alt+o
        wait_for "the Options menu on Alt+O" have_popup
        xdotool key t
        wait_for "the Settings box from Options > Settings..." have_settings
    }
    open_settings
    xdotool key Escape
    wait_for "the Settings box to close on Escape" no_settings
    still() { game_running && grep -q '^scale=2$' "$conf"; }
    sleep 0.5
    still || fail "Escape in the box ended the game or changed the file"
    echo "ok: Escape cancels the box; the game goes on and the file stays"

    # From the keyboard alone: three Tabs from the master volume to Left's first key, Space to
    # change it, W, and Enter for OK.
    open_settings
    xdotool key Tab Tab Tab space w Return
    wait_for "the Settings box to close on Enter" no_settings
    saved() { grep -q '^scale=1$' "$conf"; }
    wait_for "the settings to be saved" saved
    for key in '^master=100$' '^left=87 37 100$' '^mode=direction$' '^askBeforeQuit=false$'; do
        grep -q "$key" "$conf" || fail "no $key in $(cat "$conf")"
    done
    echo "ok: Enter saves what the box shows (the scale of this run, 1; W for Left)"
    quit_game

    open_game
    [[ $width -eq 640 ]] || fail "the saved scale 1 gave a window $width wide"
    echo "ok: read back at the next start"
    quit_game
    ;;
records)
    start_x
    # Started as a terminal starts it: no --dir, in a folder of its own.
    mkdir -p "$work/run" "$work/runtime"
    chmod 700 "$work/runtime"
    (
        cd "$work/run" || exit 1
        export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=dummy
        exec "$game"
    ) >"$work/game.log" 2>&1 &
    game_pid=$!
    wait_for "the window \"Tamberlin 1.0\"" have_main_window
    wait_for "Registros.bin in \$XDG_DATA_HOME/tamberlin" test -s "$XDG_DATA_HOME/tamberlin/Registros.bin"
    [[ ! -e $work/run/Registros.bin ]] || fail "Registros.bin in the working directory too"
    echo "ok: without --dir the table is in \$XDG_DATA_HOME/tamberlin, not in the working directory"
    quit_game
    rm "$XDG_DATA_HOME/tamberlin/Registros.bin"
    start_game  # --dir .
    wait_for "the window \"Tamberlin 1.0\"" have_main_window
    wait_for "Registros.bin in the working directory" test -s "$work/run/Registros.bin"
    [[ ! -e $XDG_DATA_HOME/tamberlin/Registros.bin ]] || fail "--dir . wrote the data folder's table"
    echo "ok: --dir . keeps it in the working directory"
    quit_game
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
