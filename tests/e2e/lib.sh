# Shared by the end-to-end scripts: a private X server, the game in a scratch folder, and the
# waiting, finding and cleaning up around them. Expects $game, $case_name and $timeout_s.
work=$(mktemp -d "${TMPDIR:-/tmp}/tamberlin-e2e.XXXXXX")
# The game's settings and records of the user's own stay out of the tests, and theirs out of his.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
xvfb_pid=
game_pid=

# Ends a process of ours: politely, then for certain.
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

fail() {
    echo "FAIL ($case_name): $*" >&2
    if [[ ! -s $work/display && -s $work/xvfb.log ]]; then
        echo "--- X server output:" >&2
        cat "$work/xvfb.log" >&2
    fi
    if [[ -s $work/game.log ]]; then
        echo "--- program output:" >&2
        cat "$work/game.log" >&2
    fi
    exit 1
}

for tool in Xvfb xdotool xwininfo xprop timeout; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps installs it)"
done

# Polls a command until it succeeds or the time runs out.
wait_for() {
    local what=$1
    shift
    local deadline=$((SECONDS + timeout_s))
    until "$@"; do
        ((SECONDS < deadline)) || fail "timed out waiting for $what"
        sleep 0.1
    done
}

start_x() { # [WIDTHxHEIGHT], 1024x768 unless given
    # -displayfd: the server picks a free display and tells its number once it accepts clients.
    Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    wait_for "the X server" test -s "$work/display"
    DISPLAY=":$(head -n1 "$work/display")"
    export DISPLAY
}

start_game() { # [OPTIONS...] of the game
    mkdir -p "$work/run" "$work/runtime"
    chmod 700 "$work/runtime"
    (
        cd "$work/run" || exit 1
        export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=dummy
        exec "$game" --dir . "$@"
    ) >"$work/game.log" 2>&1 &
    game_pid=$!
}

game_running() { kill -0 "$game_pid" 2>/dev/null; }

# Waits for the game to end after WHAT, and fails unless it ended with exit code 0.
wait_exit_zero() { # WHAT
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

# The one window whose name is exactly the argument, visible.
find_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }

main_window=
have_main_window() {
    game_running || fail "the program ended before its window appeared"
    main_window=$(find_window 'Tamberlin 1\.0')
    [[ -n $main_window ]]
}

focus_main() {
    timeout "$timeout_s" xdotool windowfocus --sync "$main_window" || fail "cannot focus the window"
}

