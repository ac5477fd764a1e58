#!/bin/bash
# What the real window costs, screen by screen, measured from outside on a private Xvfb.
#   window_cost.sh [--seconds N] [--rounds N] [--cpus LIST] [--peer CMD] [--watch PATH] [--keep DIR]
#                  [--scale N] [--fullscreen WxH] [--wayland] [--smooth] [GAME]
# GAME defaults to build/app/tamberlin/tamberlin. Each round starts the game, takes it through the
# title, the records, the demo and a game in play (the ball kept in play by window-watch), and
# measures each screen over a window of N seconds (10 to 13, default 10); with --peer, CMD then runs
# in the same X server and is measured at its first screen. Figures are medians over the rounds
# (default 3) with their range. --cpus runs everything on those cores (taskset -c), --keep keeps the
# raw figures and the logs. The game's records live in a scratch folder. --scale N starts the game
# at that scale (on a screen large enough for it), --fullscreen WxH in full screen on a screen of
# that size. --wayland runs it natively on a headless weston of its own (the pixman renderer, a seat
# from bench/weston-input), in place of Xvfb: frames are the game's commits (weston's timeline; the
# first frame is its first commit, black or not), keys go through the seat, and the game in play is
# not kept alive (no peer there). --smooth runs the game a second time each round with --smooth
# (rows "smooth"), and gives both the intervals between frames in play (median and 99th percentile).
#
# CPU is user + system time of all threads (/proc/PID/task/*/schedstat, in nanoseconds), for the
# program and the X server; frames are counted by the X server (DAMAGE: bursts of drawing that reach
# the screen); wake-ups are voluntary context switches, of the main thread and of all threads; the
# first frame is the first drawing after exec that puts anything but black on the screen.
set -u

here=$(cd "$(dirname "$0")" && pwd)
seconds=10
rounds=3
cpus=
peer=
watch=
keep=
game=
scale=
fullscreen=
wayland=
smooth=
while (($#)); do
    case $1 in
        --seconds) seconds=$2; shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        --cpus) cpus=$2; shift 2 ;;
        --peer) peer=$2; shift 2 ;;
        --watch) watch=$2; shift 2 ;;
        --keep) keep=$2; shift 2 ;;
        --scale) scale=$2; shift 2 ;;
        --fullscreen) fullscreen=$2; shift 2 ;;
        --wayland) wayland=1; shift ;;
        --smooth) smooth=1; shift ;;
        -h | --help) sed -n '2,22s/^# \{0,1\}//p' "$0"; exit 0 ;;
        -*) echo "window_cost.sh: unknown option $1" >&2; exit 2 ;;
        *) game=$1; shift ;;
    esac
done
game=$(realpath "${game:-$here/../build/app/tamberlin/tamberlin}")
watch=$(realpath "${watch:-$(dirname "$game")/../../bench/window-watch}")
[[ -x $game ]] || { echo "window_cost.sh: no game at $game" >&2; exit 2; }
[[ -x $watch ]] || { echo "window_cost.sh: no window-watch at $watch (build with -DTAMBERLIN_BENCH=ON)" >&2; exit 2; }
# The title and the records last 15 s each; a window must fit inside with room for the change.
((seconds >= 10 && seconds <= 13)) || { echo "window_cost.sh: --seconds must be 10 to 13" >&2; exit 2; }
((rounds >= 1)) || { echo "window_cost.sh: --rounds must be at least 1" >&2; exit 2; }
# Against a peer the two take turns at least three times: the machine's moods fall on both.
[[ -z $peer ]] || ((rounds >= 3)) || { echo "window_cost.sh: with --peer, --rounds must be at least 3" >&2; exit 2; }
[[ -z $scale || $scale =~ ^[1-4]$ ]] || { echo "window_cost.sh: --scale wants 1 to 4" >&2; exit 2; }
[[ -z $fullscreen || $fullscreen =~ ^[0-9]+x[0-9]+$ ]] || { echo "window_cost.sh: --fullscreen wants WxH" >&2; exit 2; }
[[ -z $wayland || -z $peer ]] || { echo "window_cost.sh: --peer runs on X11 only" >&2; exit 2; }
tools=(Xvfb xdotool)
[[ -n $wayland ]] && tools=(weston weston-debug)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "window_cost.sh: $tool is missing" >&2; exit 2; }
done
# The screen: the one asked for, or one that takes the window at its scale.
screen=1024x768
game_args=()
if [[ -n $fullscreen ]]; then
    screen=$fullscreen
    game_args+=(--fullscreen)
elif [[ -n $scale ]]; then
    ((scale > 1)) && screen="$((640 * scale + 200))x$((480 * scale + 200))"
fi
[[ -n $scale ]] && game_args+=(--scale "$scale")
server=X
[[ -n $wayland ]] && server=weston
input_module=$(realpath "$(dirname "$watch")/weston-input.so" 2>/dev/null)
[[ -z $wayland || -f $input_module ]] || { echo "window_cost.sh: no weston-input.so beside window-watch" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/window-cost.XXXXXX")
pin=()
[[ -n $cpus ]] && pin=(taskset -c "$cpus")
pids=()

stop() { # PID: politely, then for certain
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
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}"; done
    if [[ -n $keep ]]; then
        mkdir -p "$keep" && cp -r "$work"/. "$keep"/
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "window_cost.sh: $*" >&2
    exit 1
}

now_us() { echo "${EPOCHREALTIME/./}"; }
sleep_until() { # wall-clock microseconds
    local d=$(($1 - $(now_us)))
    ((d > 0)) && sleep "$(printf '%d.%06d' $((d / 1000000)) $((d % 1000000)))"
    return 0
}
wait_for() { # SECONDS WHAT COMMAND...: polls until the command succeeds
    local deadline=$((SECONDS + $1)) what=$2
    shift 2
    until "$@" >/dev/null; do
        ((SECONDS < deadline)) || fail "timed out waiting for $what"
        sleep 0.05
    done
}

# --- the display server and the frame counter -------------------------------------------------
if [[ -n $wayland ]]; then
    mkdir -p "$work/wl" && chmod 700 "$work/wl"
    mkfifo "$work/input"
    export XDG_RUNTIME_DIR=$work/wl WAYLAND_DISPLAY=window-cost-$$
    unset DISPLAY
    # The headless output "shows" a frame 16 ms after drawing it and then waits out its repaint
    # window (7 ms by default) short of a period: 25.7 ms a frame, 39 Hz. A window longer than the
    # period draws again as soon as a frame is shown: a frame every 16 ms and the drawing's time,
    # about 61 Hz, so that the game's 60 Hz is what is measured.
    printf '[core]\nrepaint-window=17\n' >"$work/weston.ini"
    WESTON_INPUT_FIFO=$work/input "${pin[@]}" weston --backend=headless-backend.so --use-pixman \
        --width="${screen%x*}" --height="${screen#*x}" --socket="$WAYLAND_DISPLAY" --config="$work/weston.ini" --debug \
        --modules="$input_module" >"$work/weston.log" 2>&1 &
    xvfb_pid=$!
    pids+=("$xvfb_pid")
    wait_for 20 "weston" test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
    exec 5<>"$work/input"
    # Each commit of the game's surfaces (its top level and the sub-surfaces of that) a frame,
    # stamped as it comes; the first after an exec is its first frame.
    (
        echo "watching commits"
        declare -A ours=()
        weston-debug timeline 2>/dev/null | while IFS= read -r line; do
            if [[ $line =~ \"id\":([0-9]+),\ \"type\":\"weston_surface\" ]]; then
                id=${BASH_REMATCH[1]}
                [[ $line == *"'Tamberlin 1.0'"* ]] && ours[$id]=1
                [[ $line =~ \"main_surface\":([0-9]+) && -n ${ours[${BASH_REMATCH[1]}]:-} ]] && ours[$id]=1
            elif [[ $line == *core_commit_damage* && $line =~ \"ws\":([0-9]+) && -n ${ours[${BASH_REMATCH[1]}]:-} ]]; then
                echo "${EPOCHREALTIME/./}"
                echo "first ${EPOCHREALTIME/./}"
            fi
        done
    ) >"$work/frames" &
    watch_pid=$!
    pids+=("$watch_pid")
else
    "${pin[@]}" Xvfb -displayfd 3 -screen 0 "${screen}x24" -br -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    pids+=("$xvfb_pid")
    wait_for 20 "the X server" test -s "$work/display"
    export DISPLAY=":$(head -n1 "$work/display")"
    "${pin[@]}" "$watch" frames >"$work/frames" 2>"$work/watch.log" &
    watch_pid=$!
    pids+=("$watch_pid")
fi
wait_for 20 "the frame counter" grep -q '^watching ' "$work/frames"

# Counters of a process: CPU ns of all threads, voluntary switches of the main thread and of all.
counters() {
    local pid=$1 ns=0 main=0 all=0 t run v
    for t in /proc/"$pid"/task/*; do
        read -r run _ <"$t/schedstat" 2>/dev/null || continue
        v=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null)
        ns=$((ns + run))
        all=$((all + ${v:-0}))
        [[ ${t##*/} == "$pid" ]] && main=${v:-0}
    done
    echo "$ns $main $all"
}
frames_between() { awk -v a="$1" -v b="$2" 'NF == 1 && $1 >= a && $1 < b {n++} END {print n + 0}' "$work/frames"; }
# The intervals between the frames of a window, in ms: "median p99".
frame_gaps() {
    awk -v a="$1" -v b="$2" 'NF == 1 && $1 >= a && $1 < b { if (t) print ($1 - t) / 1000; t = $1 }' "$work/frames" |
        sort -g | awk '{v[++n] = $1} END { if (n) printf "%.2f %.2f\n", v[int((n + 1) / 2)], v[int(0.99 * (n - 1)) + 1]; else print "0 0" }'
}
first_frame_after() { awk -v a="$1" '$1 == "first" && $2 >= a {print $2; exit}' "$work/frames"; }
armed_more_than() { (($(grep -c '^armed ' "$work/frames") > $1)); }
# Asks window-watch for the next first frame, and waits until it looks for it.
arm_watch() {
    [[ -n $wayland ]] && return 0
    local armed
    armed=$(grep -c '^armed ' "$work/frames")
    kill -USR1 "$watch_pid"
    wait_for 20 "window-watch to arm" armed_more_than "$armed"
}
drawn_since() { [[ -n $(first_frame_after "$1") ]]; }

# One window: appends "WHO SCREEN metric value" lines to the figures.
measure() { # WHO SCREEN PID
    local who=$1 screen=$2 pid=$3
    local t0 t1 g0 g1 x0 x1
    t0=$(now_us)
    read -r -a g0 <<<"$(counters "$pid")"
    read -r -a x0 <<<"$(counters "$xvfb_pid")"
    sleep "$seconds"
    t1=$(now_us)
    read -r -a g1 <<<"$(counters "$pid")"
    read -r -a x1 <<<"$(counters "$xvfb_pid")"
    kill -0 "$pid" 2>/dev/null || fail "$who ended during the $screen window"
    local n gaps
    n=$(frames_between "$t0" "$t1")
    gaps=$(frame_gaps "$t0" "$t1")
    if [[ -n $smooth && $screen == play ]]; then
        echo "$who $screen gap_median ${gaps% *}" >>"$work/figures"
        echo "$who $screen gap_p99 ${gaps#* }" >>"$work/figures"
        echo "  round $round $who play: frame intervals median ${gaps% *} ms, p99 ${gaps#* } ms"
    fi
    awk -v who="$who" -v screen="$screen" -v us=$((t1 - t0)) -v n="$n" \
        -v g=$((g1[0] - g0[0])) -v x=$((x1[0] - x0[0])) -v wm=$((g1[1] - g0[1])) -v wa=$((g1[2] - g0[2])) 'BEGIN {
        s = us / 1e6
        f = n > 0 ? n : 1
        printf "%s %s cpu %.2f\n", who, screen, 100 * g / 1e9 / s
        printf "%s %s xcpu %.2f\n", who, screen, 100 * x / 1e9 / s
        printf "%s %s fps %.1f\n", who, screen, n / s
        printf "%s %s ms_frame %.3f\n", who, screen, g / 1e6 / f
        printf "%s %s x_ms_frame %.3f\n", who, screen, x / 1e6 / f
        printf "%s %s wake_s %.0f\n", who, screen, wa / s
        printf "%s %s main_wake_s %.0f\n", who, screen, wm / s
        printf "%s %s main_wake_frame %.2f\n", who, screen, wm / f
    }' | tee -a "$work/figures" | awk -v r="$round" -v server="$server" '{v[$3] = $4} END {
        printf "  round %d %-6s %-8s game %5.2f %%  " server " %5.2f %%  %5.1f fps  %.3f ms/frame (" server " %.3f)  %4d wake-ups/s (main %d, %.2f a frame)\n",
               r, $1, $2, v["cpu"], v["xcpu"], v["fps"], v["ms_frame"], v["x_ms_frame"], v["wake_s"], v["main_wake_s"], v["main_wake_frame"] }'
}

process_figures() { # WHO PID T_EXEC T_FIRST
    local who=$1 pid=$2
    awk -v who="$who" -v first=$(($4 - $3)) '
        /^VmHWM/ {printf "%s all rss_mb %.1f\n", who, $2 / 1024}
        /^Threads/ {printf "%s all threads %d\n", who, $2}
        END {printf "%s all first_s %.3f\n", who, first / 1e6}' "/proc/$pid/status" | tee -a "$work/figures" |
        awk -v r="$round" '{v[$3] = $4} END {
            printf "  round %d %-6s peak RSS %.1f MB, %d threads, first frame %.3f s after exec\n", r, $1, v["rss_mb"], v["threads"], v["first_s"] }'
}

window_of() { # PID: the visible top-level window of that process
    local w
    for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        echo "$w"
        return 0
    done
    return 1
}

# --- the game ----------------------------------------------------------------------------------
# The title's 15 s, the records' 15 s, then the demo (a few seconds into each), from the first frame.
measure_attract() { # PID FIRST, the rows' name in $who
    sleep_until $(($2 + 1500000))
    measure "$who" title "$1"
    sleep_until $(($2 + 16000000))
    measure "$who" records "$1"
    sleep_until $(($2 + 31000000))
    measure "$who" demo "$1"
}

# On Wayland: the game natively, driven through the seat (Z held, Escape).
run_game_wayland() { # ARGS...: as run_game, its WHO in $who
    mkdir -p "$work/game/run"
    local t_exec pid first
    t_exec=$(now_us)
    (
        cd "$work/game/run" || exit 1
        export QT_QPA_PLATFORM=wayland SDL_AUDIODRIVER=dummy
        exec "${pin[@]}" "$game" "${game_args[@]}" "$@"
    ) >>"$work/game.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    wait_for 20 "the game's first frame" drawn_since "$t_exec"
    first=$(first_frame_after "$t_exec")
    measure_attract "$pid" "$first"
    printf 'key 44 1\n' >&5
    sleep 0.2
    printf 'key 44 0\n' >&5
    sleep 1.5
    measure "$who" play "$pid"
    echo "  (in play the ball is not kept alive on Wayland: lost balls are part of the window)"
    process_figures "$who" "$pid" "$t_exec" "$first"
    printf 'key 1 1\nkey 1 0\n' >&5
    stop "$pid"
}

run_game() { # [WHO ARGS...]: the rows' name and what the game is given beyond the options
    local who=${1:-game}
    (($#)) && shift
    [[ -n $wayland ]] && { run_game_wayland "$@"; return; }
    mkdir -p "$work/game/run" "$work/game/runtime"
    chmod 700 "$work/game/runtime"
    local t_exec pid win first
    arm_watch
    t_exec=$(now_us)
    (
        cd "$work/game/run" || exit 1
        export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/game/runtime" SDL_AUDIODRIVER=dummy
        exec "${pin[@]}" "$game" "${game_args[@]}" "$@"
    ) >>"$work/game.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    wait_for 20 "the game's first frame" drawn_since "$t_exec"
    first=$(first_frame_after "$t_exec")
    wait_for 20 "the game's window" window_of "$pid"
    win=$(window_of "$pid")
    xdotool windowfocus --sync "$win" 2>/dev/null

    measure_attract "$pid" "$first"
    "$watch" seen "$win" >/dev/null || echo "  (the demo had ended before its window did: the figures above are partly the title's)"

    # The game reads which keys are down once a frame: Z is held like a player holds it.
    xdotool windowfocus --sync "$win" keydown z 2>/dev/null
    sleep 0.2
    xdotool keyup z 2>/dev/null
    "${pin[@]}" "$watch" play "$win" >"$work/play.log" 2>&1 &
    local player=$!
    pids+=("$player")
    sleep 1.5
    measure "$who" play "$pid"
    stop "$player"
    sed 's/^/  /' "$work/play.log"
    process_figures "$who" "$pid" "$t_exec" "$first"
    xdotool windowfocus --sync "$win" key Escape 2>/dev/null
    stop "$pid"
}

# --- the peer ----------------------------------------------------------------------------------
run_peer() {
    mkdir -p "$work/peer/home"
    local t_exec pid first
    arm_watch
    t_exec=$(now_us)
    (
        cd "$work/peer/home" || exit 1
        export HOME="$work/peer/home" SDL_AUDIODRIVER=dummy
        eval "exec ${pin[*]} $peer"
    ) >>"$work/peer.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    wait_for 30 "the peer's first frame" drawn_since "$t_exec"
    first=$(first_frame_after "$t_exec")
    sleep_until $((first + 2000000))
    measure peer first "$pid"
    process_figures peer "$pid" "$t_exec" "$first"
    stop "$pid"
}

where="Xvfb ${DISPLAY:-}"
[[ -n $wayland ]] && where="weston (headless, pixman) $WAYLAND_DISPLAY"
echo "window_cost.sh: $(basename "$game") ${game_args[*]} on $where, screen $screen, ${seconds} s windows, $rounds rounds${cpus:+, cores $cpus}"
echo "  $(uname -m), $(nproc) cores visible, $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)"
for ((round = 1; round <= rounds; round++)); do
    run_game
    [[ -n $smooth ]] && run_game smooth --smooth
    [[ -n $peer ]] && run_peer
done

# --- medians -----------------------------------------------------------------------------------
echo
echo "medians over $rounds rounds [min-max]"
sort -k1,1 -k2,2 -k3,3 -k4,4g "$work/figures" | awk -v peer="$([[ -n $peer ]] && echo 1)" -v server="$server" '
    { key = $1 " " $2 " " $3; v[key, ++n[key]] = $4; if (!(key in seen)) { seen[key] = 1; keys[++k] = key } }
    function med(key,  c) { c = n[key]; return c % 2 ? v[key, (c + 1) / 2] : (v[key, c / 2] + v[key, c / 2 + 1]) / 2 }
    function fig(key, fmt) { return sprintf(fmt " [" fmt "-" fmt "]", med(key), v[key, 1], v[key, n[key]]) }
    END {
        printf "%-6s %-8s %-22s %-22s %-22s %-24s %-24s %-20s %s\n", "", "screen", "game % of a core", server " % of a core",
               "frames/s", "game CPU ms/frame", server " CPU ms/frame", "wake-ups/s (all)", "main thread wake-ups/frame"
        split("game title,game records,game demo,game play,smooth title,smooth records,smooth demo,smooth play,peer first", rows, ",")
        for (i = 1; i <= 9; i++) {
            r = rows[i]
            if (!((r " cpu") in seen)) continue
            split(r, w, " ")
            printf "%-6s %-8s %-22s %-22s %-22s %-24s %-24s %-20s %s\n", w[1], w[2], fig(r " cpu", "%.2f"), fig(r " xcpu", "%.2f"),
                   fig(r " fps", "%.1f"), fig(r " ms_frame", "%.3f"), fig(r " x_ms_frame", "%.3f"), fig(r " wake_s", "%.0f"),
                   fig(r " main_wake_frame", "%.2f")
        }
        for (j = 1; j <= 2; j++) {
            w[1] = j == 1 ? "game" : "smooth"
            if ((w[1] " play gap_median") in seen)
                printf "%-6s play frame intervals: median %s ms, p99 %s ms\n", w[1], fig(w[1] " play gap_median", "%.2f"),
                       fig(w[1] " play gap_p99", "%.2f")
        }
        for (j = 1; j <= 3; j++) {
            w[1] = j == 1 ? "game" : j == 2 ? "smooth" : "peer"
            if (!((w[1] " all rss_mb") in seen)) continue
            printf "%-6s peak RSS %s MB, threads %s, first frame %s s after exec\n", w[1], fig(w[1] " all rss_mb", "%.1f"),
                   fig(w[1] " all threads", "%d"), fig(w[1] " all first_s", "%.3f")
        }
        if (peer) {
            printf "game/peer, medians:"
            split("title records demo play", s, " ")
            for (i = 1; i <= 4; i++)
                if (("game " s[i] " cpu") in seen)
                    printf "  %s %.2f ms/frame %.2f X %%", s[i], med("game " s[i] " ms_frame") / med("peer first ms_frame"),
                           med("game " s[i] " xcpu") / med("peer first xcpu")
            printf "\n"
        }
    }'
