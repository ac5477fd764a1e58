#!/usr/bin/env bash
# The installed game, as a packager, a desktop and a software centre would see it.
#   install_test.sh tree BUILD PREFIX VERSION APP_ID SOURCE FILES_URL   install into PREFIX, check the tree
#   install_test.sh launch PREFIX APP_ID                     start the menu entry's command under Xvfb
#   install_test.sh options PROGRAM PAGE                     every option PROGRAM --help lists is in PAGE
#   install_test.sh deb SOURCE VERSION                       build the packages as the README says, read them
set -uo pipefail
case_name=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

icon_sizes=(16 22 24 32 48 64 128 256)

# The files of each package, relative to the prefix, sorted; "all" is what cmake --install lays out.
expected_files() {
    local package=$1 id=$2
    {
        if [[ $package == tamberlin || $package == all ]]; then
            echo games/tamberlin
            echo "share/applications/$id.desktop"
            echo "share/metainfo/$id.metainfo.xml"
            for s in "${icon_sizes[@]}"; do echo "share/icons/hicolor/${s}x${s}/apps/$id.png"; done
            echo share/man/man6/tamberlin.6.gz
            echo share/doc/tamberlin/copyright
            echo share/doc/tamberlin/changelog.gz
        fi
        if [[ $package == tamberlin-tools || $package == all ]]; then
            echo games/tamberlin-sim
            echo share/man/man6/tamberlin-sim.6.gz
            echo share/doc/tamberlin-tools/copyright
            echo share/doc/tamberlin-tools/changelog.gz
        fi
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

# The metainfo of an installed tree, as a software centre reads it: valid to the last pedantic hint
# (the screenshots are not fetched), and every screenshot a file of the repository under FILES_URL.
check_metainfo() {
    local metainfo=$1 id=$2 source=$3 files_url=$4 out url
    out=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) ||
        fail "appstreamcli rejects the metainfo: $out"
    echo "appstreamcli validate --pedantic --no-net: $out"
    [[ $out != *"I: "* && $out != *"P: "* ]] || fail "appstreamcli has remarks on the metainfo: $out"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $id.desktop"
    grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "no project_license"
    local urls=()
    mapfile -t urls < <(sed -n 's|.*<image>\(.*\)</image>.*|\1|p' "$metainfo")
    [[ ${#urls[@]} == 4 ]] || fail "the metainfo has ${#urls[@]} screenshots, not 4"
    for url in "${urls[@]}"; do
        [[ $url == "$files_url/"* ]] || fail "screenshot $url is not under $files_url"
        [[ -f $source/${url#"$files_url/"} ]] || fail "screenshot $url is no file of the repository"
    done
}

case $case_name in
tree)
    build=$1 prefix=$2 version=$3 id=$4 source=$5 files_url=$6
    rm -rf "$prefix"
    env -u DESTDIR cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 ||
        fail "cmake --install failed: $(cat "$prefix.log")"
    actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
    [[ $actual == "$(expected_files all "$id")" ]] ||
        fail "the installed files differ from what was expected:
$(diff <(expected_files all "$id") <(echo "$actual"))"

    for program in tamberlin tamberlin-sim; do
        [[ -x $prefix/games/$program ]] || fail "games/$program is not executable"
        out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/games/$program" --version) ||
            fail "the installed $program --version failed"
        [[ ${out%%$'\n'*} == "$program $version" ]] || fail "$program --version says '$out'"
    done

    desktop=$prefix/share/applications/$id.desktop
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
    check_metainfo "$prefix/share/metainfo/$id.metainfo.xml" "$id" "$source" "$files_url"
    # The entry starts the installed program so that the records go to the user's data folder, and
    # names the icon that is installed.
    read -ra command <<<"$(desktop_key "$desktop" Exec)"
    [[ ${command[0]} == tamberlin && -x $prefix/games/${command[0]} ]] || fail "Exec does not start games/tamberlin"
    [[ " ${command[*]} " == *" --user-data "* ]] || fail "Exec does not keep the records in the data folder"
    [[ $(desktop_key "$desktop" Icon) == "$id" ]] || fail "Icon is not $id"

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
    for package in tamberlin tamberlin-tools; do
        zcat "$prefix/share/doc/$package/changelog.gz" | head -n1 | grep -q "^tamberlin ($version) " ||
            fail "the changelog of $package does not start with release $version"
    done
    echo "installed tree checked"
    ;;

launch)
    prefix=$1 id=$2
    game=$prefix/games/tamberlin timeout_s=30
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
        export PATH="$prefix/games:$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/data"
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
    source=$1 version=$2
    for tool in lintian appstreamcli desktop-file-validate dpkg-shlibdeps; do
        command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps installs it)"
    done
    out=$(mktemp -d "${TMPDIR:-/tmp}/tamberlin-deb.XXXXXX")
    trap 'rm -rf "$out"' EXIT
    # A fresh checkout, then the README's commands: ./play (here only to ask the version, so no window
    # opens) and the one that builds what the packages hold and packs them.
    checkout=$out/tamberlin
    mkdir "$checkout"
    tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$checkout" -xf - ||
        fail "cannot copy the source tree"
    (cd "$checkout" && XDG_DATA_HOME="$out/data" ./play --version) >"$out/play.log" 2>&1 ||
        fail "./play failed: $(cat "$out/play.log")"
    # The version, then the platform's line.
    [[ $(tail -n2 "$out/play.log" | head -n1) == "tamberlin $version" ]] || fail "./play --version says: $(cat "$out/play.log")"
    (cd "$checkout" && env -u DESTDIR cmake --build build --target package) >"$out/package.log" 2>&1 ||
        fail "cmake --build build --target package failed: $(tail -n 40 "$out/package.log")"

    id=
    for package in tamberlin tamberlin-tools; do
        debs=("$checkout/build/${package}_${version}"_*.deb)
        [[ -f ${debs[0]} ]] || fail "no ${package}_${version}_*.deb: $(ls "$checkout/build")"
        deb=${debs[0]}
        [[ $(dpkg-deb -f "$deb" Package) == "$package" && $(dpkg-deb -f "$deb" Version) == "$version" ]] ||
            fail "wrong package name or version in $(basename "$deb")"
        [[ $(dpkg-deb -f "$deb" Section) == games ]] || fail "$package is not in section games"
        [[ $(dpkg-deb -f "$deb" Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] ||
            fail "$package has no maintainer with an address: $(dpkg-deb -f "$deb" Maintainer)"
        description=$(dpkg-deb -f "$deb" Description)
        [[ $(wc -l <<<"$description") -ge 3 ]] || fail "$package has no long description"
        depends=$(dpkg-deb -f "$deb" Depends)
        # The libraries come from dpkg-shlibdeps; the fonts are named by hand.
        wanted=(fonts-liberation libqt6gui6 libc6)
        [[ $package == tamberlin ]] && wanted+=(libqt6widgets6 libqt6opengl6 libsdl2-2.0-0)
        for dependency in "${wanted[@]}"; do
            [[ ", $depends," == *", $dependency"[\ ,]* ]] || fail "$package: Depends lacks $dependency: $depends"
        done
        files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | LC_ALL=C sort)
        if [[ $package == tamberlin ]]; then
            grep -qx games/tamberlin <<<"$files" || fail "the package has no /usr/games/tamberlin: $files"
            id=$(basename "$(grep '^share/applications/.*\.desktop$' <<<"$files")" .desktop)
        fi
        [[ $files == "$(expected_files "$package" "$id")" ]] ||
            fail "the files of $package differ:
$(diff <(expected_files "$package" "$id") <(echo "$files"))"
        # Lintian, as Debian's archive would run it: no error, no warning (as root it also says that
        # it should not run as root, which is no tag).
        report=$(lintian "$deb" 2>&1)
        status=$?
        echo "lintian $(basename "$deb"): ${report:-clean}"
        if [[ $status != 0 ]] || grep -qE '^[EW]: ' <<<"$report"; then
            fail "lintian finds fault with $(basename "$deb"): $report"
        fi
        dpkg-deb -x "$deb" "$out/root"
    done
    desktop-file-validate "$out/root/usr/share/applications/$id.desktop" ||
        fail "desktop-file-validate rejects the package's entry"
    files_url=$(sed -n 's/^TAMBERLIN_REPOSITORY_FILES_URL:[A-Z]*=//p' "$checkout/build/CMakeCache.txt")
    check_metainfo "$out/root/usr/share/metainfo/$id.metainfo.xml" "$id" "$checkout" "$files_url"
    echo "packages of $version built from a fresh checkout and checked"
    ;;
*)
    fail "unknown case"
    ;;
esac
