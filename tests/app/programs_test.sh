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
expect_error "--user-data takes no value" --user-data=x
# Good options get as far as the display, which is missing here.
expect 1 "^tamberlin: no display" "$game" --scale 2 --fullscreen --dir "$work"

# The headless program: one line of message.
expect 0 "^tamberlin-sim ${version//./\\.}\$" "$sim" --version
expect 0 "^usage: tamberlin-sim " "$sim" --help
grep -q -- "--contact-sheet" "$work/out" || { echo "FAIL: tamberlin-sim --help does not name its options"; failures=$((failures + 1)); }
for bad in "--bogus 1" "--frames" "--frames -1" "--seed x" "--refresh-ms 0" "--png 5" "--at 5:dance"; do
    read -ra args <<<"$bad"
    expect 2 "^tamberlin-sim: " "$sim" "${args[@]}"
    [[ $(wc -l <"$work/err") -eq 1 ]] || { echo "FAIL: tamberlin-sim $bad: more than one line"; failures=$((failures + 1)); }
done

if [[ $failures -ne 0 ]]; then
    echo "$failures failed"
    exit 1
fi
echo "both programs answer their command lines"
