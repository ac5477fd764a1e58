#!/usr/bin/env bash
# The installed game, as a packager and a desktop would see it.
#   install_test.sh tree BUILD PREFIX VERSION APP_ID         install into PREFIX and check the tree
#   install_test.sh launch PREFIX APP_ID                     start the menu entry's command under Xvfb
#   install_test.sh options PROGRAM PAGE                     every option PROGRAM --help lists is in PAGE
#   install_test.sh deb BUILD VERSION                        build the Debian package and read it
set -uo pipefail
case_name=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

icon_sizes=(16 22 24 32 48 64 128 256)

# The files an install holds, relative to the prefix, sorted.
expected_files() {
    local id=$1
    {
        echo bin/tamberlin
        echo bin/tamberlin-sim
        echo "share/applications/$id.desktop"
        echo "share/metainfo/$id.metainfo.xml"
        for s in "${icon_sizes[@]}"; do echo "share/icons/hicolor/${s}x${s}/apps/$id.png"; done
        echo share/man/man6/tamberlin.6.gz
        echo share/man/man6/tamberlin-sim.6.gz
    } | LC_ALL=C sort
}

# Width and height from a PNG's header, after checking its signature and that it is RGBA.
png_size() {
    local signature
    signature=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
    [[ $signature == 89504e470d0a1a0a ]] || return 1
    [[ $(od -An -tu1 -j25 -N1 "$1" | tr -d ' ') == 6 ]] || return 1
    echo "$((16#$(od -An -tx1 -j16 -N4 "$1" | tr -d ' \n'))) $((16#$(od -An -tx1 -j20 -N4 "$1" | tr -d ' \n')))"
}

desktop_key() { sed -n "s/^$2=//p" "$1" | head -n1; }

case $case_name in
tree)
    build=$1 prefix=$2 version=$3 id=$4
    rm -rf "$prefix"
    env -u DESTDIR cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 ||
        fail "cmake --install failed: $(cat "$prefix.log")"
    actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
    [[ $actual == "$(expected_files "$id")" ]] ||
        fail "the installed files differ from what was expected:
$(diff <(expected_files "$id") <(echo "$actual"))"

    for program in tamberlin tamberlin-sim; do
        [[ -x $prefix/bin/$program ]] || fail "bin/$program is not executable"
        out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/$program" --version) ||
            fail "the installed $program --version failed"
        [[ $out == "$program $version" ]] || fail "$program --version says '$out'"
    done

    desktop=$prefix/share/applications/$id.desktop
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
    appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" ||
        fail "appstreamcli rejects the metainfo"
    # The entry starts the installed program so that the records go to the user's data folder, and
    # names the icon that is installed.
    read -ra command <<<"$(desktop_key "$desktop" Exec)"
    [[ ${command[0]} == tamberlin && -x $prefix/bin/${command[0]} ]] || fail "Exec does not start bin/tamberlin"
    [[ " ${command[*]} " == *" --user-data "* ]] || fail "Exec does not keep the records in the data folder"
    [[ $(desktop_key "$desktop" Icon) == "$id" ]] || fail "Icon is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" ||
        fail "the metainfo does not launch $id.desktop"

    for s in "${icon_sizes[@]}"; do
        icon=$prefix/share/icons/hicolor/${s}x${s}/apps/$id.png
        size=$(png_size "$icon") || fail "$icon is not an RGBA PNG"
        [[ $size == "$s $s" ]] || fail "$icon is $size, not $s x $s"
    done

    for page in tamberlin tamberlin-sim; do
        file=$prefix/share/man/man6/$page.6.gz
        warnings=$(zcat "$file" | groff -man -Tutf8 -ww -z 2>&1) || fail "groff cannot read $page(6)"
        [[ -z $warnings ]] || fail "$page(6) has warnings: $warnings"
        zcat "$file" | grep -q "^\.TH ${page^^} 6 " || fail "$page(6) is not in section 6"
    done
    echo "installed tree checked"
    ;;

launch)
    prefix=$1 id=$2
    game=$prefix/bin/tamberlin timeout_s=30
    # shellcheck source=../e2e/lib.sh
    source "$here/../e2e/lib.sh"
    start_x
    read -ra command <<<"$(desktop_key "$prefix/share/applications/$id.desktop" Exec)"
    mkdir -p "$work/run" "$work/runtime" "$work/home"
    chmod 700 "$work/runtime"
    (
        # As a menu would: the entry's command line, the programs found on the path, an unrelated
        # working directory.
        cd "$work/run" || exit 1
        export PATH="$prefix/bin:$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/data"
        export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=dummy
        exec "${command[@]}"
    ) >"$work/game.log" 2>&1 &
    game_pid=$!
    wait_for "the main window" have_main_window
    records=$work/home/data/tamberlin/Registros.bin
    wait_for "the record file in XDG_DATA_HOME" test -s "$records"
    [[ $(stat -c %s "$records") == 230 ]] || fail "the record file is not 230 bytes"
    [[ $(stat -c %a "$work/home/data/tamberlin") == 700 ]] || fail "the data folder is not the user's only"
    [[ -z $(ls -A "$work/run") ]] || fail "the game wrote into its working directory: $(ls -A "$work/run")"
    echo "the menu entry keeps the records in \$XDG_DATA_HOME/tamberlin"
    ;;

options)
    program=$1 page=$2
    name=$(basename "$program") page_name=$(basename "$page")
    help=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$program" --help) ||
        fail "$name --help failed"
    # The options --help lists: the first column of its lines that start with a dash.
    listed=$(sed -n 's/^[[:space:]]\{1,\}\(-.*\)$/\1/p' <<<"$help" | sed 's/ \{2,\}.*//' |
        grep -oE -- '(^|[ ,])--?[A-Za-z0-9][A-Za-z0-9-]*' | tr -d ' ,' | LC_ALL=C sort -u)
    [[ -n $listed ]] || fail "$name --help lists no options"
    # In the page: the tags of its OPTIONS entries (the line after .TP or .TQ), and its SYNOPSIS.
    source_text=$(sed 's/\\-/-/g' "$page")
    section() { awk -v want="$1" '/^\.SH/ { on = ($2 == want) } on' <<<"$source_text"; }
    tags=$(section OPTIONS | awk 'tag { print; tag = 0 } /^\.T[PQ]/ { tag = 1 }' |
        grep -oE -- '(^|[ ,"])--?[A-Za-z0-9][A-Za-z0-9-]*' | tr -d ' ,"' | LC_ALL=C sort -u)
    synopsis=$(section SYNOPSIS | grep -oE -- '--[A-Za-z0-9][A-Za-z0-9-]*' | LC_ALL=C sort -u)
    missing=()
    while read -r option; do
        if ! grep -qxF -- "$option" <<<"$tags"; then
            echo "$name --help lists $option, but $page_name has no OPTIONS entry for it" >&2
            missing+=("$option")
        elif [[ $option == --* ]] && ! grep -qxF -- "$option" <<<"$synopsis"; then
            echo "$name --help lists $option, but the SYNOPSIS of $page_name lacks it" >&2
            missing+=("$option")
        fi
    done <<<"$listed"
    [[ ${#missing[@]} == 0 ]] || fail "$page_name lacks options of $name --help: ${missing[*]}"
    echo "$page_name describes all $(wc -l <<<"$listed") options of $name --help"
    ;;

deb)
    build=$1 version=$2
    out=$(mktemp -d "${TMPDIR:-/tmp}/tamberlin-deb.XXXXXX")
    trap 'rm -rf "$out"' EXIT
    (cd "$out" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out") >"$out/cpack.log" 2>&1 ||
        fail "cpack failed: $(cat "$out/cpack.log")"
    debs=("$out"/tamberlin_"$version"_*.deb)
    [[ -f ${debs[0]} ]] || fail "no tamberlin_${version}_*.deb: $(ls "$out")"
    deb=${debs[0]}
    [[ $(dpkg-deb -f "$deb" Package) == tamberlin && $(dpkg-deb -f "$deb" Version) == "$version" ]] ||
        fail "wrong package name or version"
    depends=$(dpkg-deb -f "$deb" Depends)
    # The libraries come from dpkg-shlibdeps; the fonts are named by hand.
    for package in fonts-liberation libqt6widgets6 libqt6opengl6 libsdl2-2.0-0 libc6; do
        [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends lacks $package: $depends"
    done
    files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | LC_ALL=C sort)
    id=$(basename "$(dpkg-deb -c "$deb" | awk '{print $6}' | grep '/applications/.*\.desktop$')" .desktop)
    [[ $files == "$(expected_files "$id")" ]] ||
        fail "the package's files differ:
$(diff <(expected_files "$id") <(echo "$files"))"
    echo "package $(basename "$deb") checked"
    ;;
*)
    fail "unknown case"
    ;;
esac
