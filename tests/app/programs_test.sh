#!/usr/bin/env bash
# Both programs as a shell runs them, with no display at all: --help and --version answer, and every
# mistake gets one line of message (tamberlin: and its usage), exit code 2 and no window.
# Usage: programs_test.sh TAMBERLIN TAMBERLIN_SIM VERSION
set -uo pipefail
game=$1 sim=$2 version=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/tamberlin-programs.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# expect CODE PATTERN PROGRAM ARGS...: the exit code, and the first line of stderr (for 2) or of
# stdout (for 0) matching the extended regular expression.
expect() {
    local code=$1 pattern=$2 program=$3
    shift 3
    local rc
    (cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@") \
        >"$work/out" 2>"$work/err"
    rc=$?
    local shown=$work/out
    [[ $code -eq 0 ]] || shown=$work/err
    local first
    first=$(head -n1 "$shown")
    if [[ $rc -ne $code ]] || ! [[ $first =~ $pattern ]]; then
        echo "FAIL: $(basename "$program") $*: exit $rc (wanted $code), first line '$first' (wanted /$pattern/)"
        sed 's/^/  stderr: /' "$work/err"
        failures=$((failures + 1))
    fi
}

# The window program: the whole error is the message and then the usage, nothing else.
usage_lines=$("$game" --help | sed -n '/^usage:/,/^$/p' | sed '/^$/d')
expect_error() {
    local message=$1
    shift
    expect 2 "^tamberlin: ${message}\$" "$game" "$@"
    if [[ "$(tail -n +2 "$work/err")" != "$usage_lines" ]]; then
        echo "FAIL: tamberlin $*: the message is not followed by the usage alone"
        failures=$((failures + 1))
    fi
    if [[ -s $work/out ]]; then
        echo "FAIL: tamberlin $*: wrote to standard output"
        failures=$((failures + 1))
    fi
}

expect 0 "^tamberlin ${version//./\\.}\$" "$game" --version
[[ $(sed -n 2p "$work/out") == "platform: none" ]] ||
    { echo "FAIL: --version's second line is '$(sed -n 2p "$work/out")', not 'platform: none'"; failures=$((failures + 1)); }
expect_error "--platform wants wayland or x11, not 'xcb'" --platform xcb
expect 0 "^usage: tamberlin " "$game" --help
grep -q -- "--user-data" "$work/out" || { echo "FAIL: --help does not name --user-data"; failures=$((failures + 1)); }
expect_error "unknown option '--bogus'" --bogus
expect_error "unexpected argument 'extra'" extra
expect_error "--scale wants a value" --scale
expect_error "--scale wants 1, 2, 3, 4 or fit, not '0'" --scale 0
expect_error "--scale wants 1, 2, 3, 4 or fit, not '5'" --scale=5
expect_error "--scale wants 1, 2, 3, 4 or fit, not 'big'" --scale big
expect_error "--dir wants a value" --dir
expect_error "--dir wants a folder, not an empty name" --dir ""
expect_error "--dir: there is no folder '$work/missing'" --dir "$work/missing"
touch "$work/file"
expect_error "--dir: there is no folder '$work/file'" --dir "$work/file"
expect_error "--fullscreen takes no value" --fullscreen=1
expect_error "--smooth takes no value" --smooth=1
expect_error "--no-smooth takes no value" --no-smooth=yes
expect_error "--user-data takes no value" --user-data=x
# Good options get as far as the display, which is missing here.
expect 1 "^tamberlin: no display" "$game" --scale 2 --fullscreen --dir "$work"
expect 1 "^tamberlin: no display" "$game" --smooth --no-smooth --smooth --dir "$work"
touch "$work/Registros.bin"
expect_error "--record: '$work/Registros.bin' is the record file; the journal would take its place" \
    --dir "$work" --record "$work/Registros.bin"
mkfifo "$work/fifo"
expect_error "--record: no program reads the FIFO '$work/fifo'" --record "$work/fifo"

# A display that cannot be opened: one line naming it, exit 1, never Qt's abort. The X display is a
# number with no server's socket; the Wayland one a name with none in the runtime folder.
refused_display() {
    local n
    for n in $(seq $((($$ % 500) + 2000)) 2999); do [[ -e /tmp/.X11-unix/X$n ]] || { echo ":$n"; return; }; done
}
no_x=$(refused_display)
mkdir -m 700 "$work/runtime"
display_case() {
    local pattern=$1
    shift
    (cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work/runtime" "$@" \
        "$game") >"$work/out" 2>"$work/err"
    local rc=$?
    if [[ $rc -ne 1 ]] || [[ $(wc -l <"$work/err") -ne 1 ]] || ! [[ $(head -n1 "$work/err") =~ $pattern ]]; then
        echo "FAIL: tamberlin with $*: exit $rc (wanted 1 and one line /$pattern/)"
        sed 's/^/  stderr: /' "$work/err"
        failures=$((failures + 1))
    fi
}
display_case "^tamberlin: no display to open the window on: the X display '$no_x' \(DISPLAY\)\$" DISPLAY="$no_x"
display_case "^tamberlin: no display to open the window on: the Wayland display 'wayland-test' \(WAYLAND_DISPLAY\)\$" WAYLAND_DISPLAY=wayland-test
display_case "^tamberlin: no display to open the window on: no platform plugin 'bogus' \(QT_QPA_PLATFORM; " \
    QT_QPA_PLATFORM=bogus
display_case "^tamberlin: no display to open the window on: .*wayland.* nor the X display '$no_x' \\(DISPLAY\\)\$" \
    XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-test DISPLAY="$no_x" QT_QPA_PLATFORM="wayland;xcb"

# The headless program: one line of message.
expect 0 "^tamberlin-sim ${version//./\\.}\$" "$sim" --version
expect 0 "^usage: tamberlin-sim " "$sim" --help
grep -q -- "--contact-sheet" "$work/out" || { echo "FAIL: tamberlin-sim --help does not name its options"; failures=$((failures + 1)); }
for bad in "--bogus 1" "--frames" "--frames -1" "--seed x" "--refresh-ms 0" "--png 5" "--at 5:dance"; do
    read -ra args <<<"$bad"
    expect 2 "^tamberlin-sim: " "$sim" "${args[@]}"
    [[ $(wc -l <"$work/err") -eq 1 ]] || { echo "FAIL: tamberlin-sim $bad: more than one line"; failures=$((failures + 1)); }
done

# Under a file size limit a write past it fails with EFBIG: neither program dies of SIGXFSZ (exit
# 153), from its first line on, so a save is reported as a full disk. Standard output into a file
# of the limit's size shows it without a display or a game.
for program in "$game" "$sim"; do
    (ulimit -f 0 && exec "$program" --help) >"$work/limited" 2>/dev/null
    rc=$?
    if [[ $rc -ne 0 ]]; then
        echo "FAIL: $(basename "$program") --help into a file past the size limit: exit $rc (wanted 0; 153 is SIGXFSZ)"
        failures=$((failures + 1))
    fi
done

# Every failure of the command line, its files and its journal: exit 2 and one line saying which.
mkdir "$work/folder"
printf 'tamberlin-journal 2\n' >"$work/magic-only.journal"
printf 'tamberlin-journal 1\ncall create\n' >"$work/old.journal"
printf 'tamberlin-journal 2\n \n' >"$work/blank.journal"
printf 'tamberlin-journal 2\r\n\r\n' >"$work/crlf.journal"
long=$(printf 'x%.0s' $(seq 200))
sim_case() {
    local code=$1 pattern=$2
    shift 2
    expect "$code" "$pattern" "$sim" "$@"
    if ((code != 0)) && [[ $(wc -l <"$work/err") -ne 1 ]]; then
        echo "FAIL: tamberlin-sim $*: not one line of message"
        sed 's/^/  stderr: /' "$work/err"
        failures=$((failures + 1))
    fi
}
sim_case 2 "^tamberlin-sim: unknown option '--bogus'\$" --bogus
sim_case 2 "^tamberlin-sim: unknown option '--bogus'\$" --bogus=1
sim_case 0 "" --frames=5
sim_case 0 "" --frames=5 --smooth
sim_case 2 "^tamberlin-sim: --smooth takes no value\$" --smooth=1
sim_case 2 "^tamberlin-sim: --frames wants a whole number from 0, not ' 5'\$" --frames " 5"
sim_case 2 "^tamberlin-sim: --frames wants a whole number from 0, not '\+5'\$" --frames +5
sim_case 2 "^tamberlin-sim: --frames wants a whole number from 0, not '${long:0:80}\.\.\.'\$" --frames "$long"
sim_case 2 "^tamberlin-sim: --frames wants a whole number from 0, not '5.x1b.2J'\$" --frames $'5\e[2J'
sim_case 2 "^tamberlin-sim: --png: cannot write '$work/missing/f.png'\$" --frames 3 --png "1:$work/missing/f.png"
sim_case 2 "^tamberlin-sim: --png 50: the run ended after 3 ticks, before it\$" --frames 3 --png "50:$work/f.png"
sim_case 2 "^tamberlin-sim: --trace: cannot write '/dev/full'\$" --frames 30 --trace /dev/full
sim_case 2 "^tamberlin-sim: --script: '$work/folder' is a folder, not a script\$" --script "$work/folder"
sim_case 2 "^tamberlin-sim: --script: cannot read '$work/missing'\$" --script "$work/missing"
sim_case 2 "^tamberlin-sim: --replay: cannot read '$work/folder'\$" --replay "$work/folder"
sim_case 2 "^tamberlin-sim: --record writes a run's journal, not a replay's\$" --replay "$work/file" --record "$work/j"
sim_case 2 "^tamberlin-sim: --record: '$work/folder/Registros.bin' is the record file" --dir "$work/folder" \
    --record "$work/folder/Registros.bin"
sim_case 2 "^tamberlin-sim: not a journal of this game" --replay "$work/file"
sim_case 2 "^tamberlin-sim: a journal of another version" --replay "$work/old.journal"
for cut in magic-only blank crlf; do
    sim_case 5 "^tamberlin-sim: the journal ends at tick 0, before its end\$" --replay "$work/$cut.journal"
done
sim_case 2 "^tamberlin-sim: --png 99: the replay ended after 0 ticks, before it\$" \
    --replay "$work/magic-only.journal" --png "99:$work/f.png"
# --script - reads standard input; its line numbers name it.
printf '0 key-down Z\n2 key-up Z\n' | (cd "$work" && "$sim" --frames 4 --script - --trace -) >"$work/out" 2>"$work/err" &&
    [[ $(wc -l <"$work/out") -eq 4 ]] ||
    { echo "FAIL: --script - through a pipe: $(cat "$work/err")"; failures=$((failures + 1)); }
printf '0 dance\n' | (cd "$work" && "$sim" --script -) >"$work/out" 2>"$work/err"
[[ $? -eq 2 ]] && grep -qx "tamberlin-sim: standard input:1: unknown event 'dance'" "$work/err" ||
    { echo "FAIL: --script - names standard input: $(cat "$work/err")"; failures=$((failures + 1)); }
# A run's journal replays to the same end.
(cd "$work" && "$sim" --frames 300 --dir "$work/folder" --at "20:key-down Z" --at "30:key-up Z" \
    --record "$work/run.journal") >/dev/null 2>"$work/err" || { echo "FAIL: --record: $(cat "$work/err")"; failures=$((failures + 1)); }
sim_case 0 "^ticks: 300\$" --replay "$work/run.journal"
sim_case 0 "^ticks: 300\$" --replay "$work/run.journal" --smooth
mkdir "$work/soak"
(cd "$work" && "$sim" --soak --frames 2000 --dir "$work/soak" --record "$work/soak.journal") >/dev/null 2>"$work/err" ||
    { echo "FAIL: --soak --record: $(cat "$work/err")"; failures=$((failures + 1)); }
sim_case 0 "^ticks: 2000\$" --replay "$work/soak.journal"
# No Qt chatter on a normal run, XDG_RUNTIME_DIR unset or not.
(cd "$work" && env -u XDG_RUNTIME_DIR "$sim" --frames 3) >"$work/out" 2>"$work/err"
[[ -s $work/err ]] && { echo "FAIL: tamberlin-sim printed: $(cat "$work/err")"; failures=$((failures + 1)); }

if [[ $failures -ne 0 ]]; then
    echo "$failures failed"
    exit 1
fi
echo "both programs answer their command lines"
