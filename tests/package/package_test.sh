#!/bin/sh
# package_test.sh BUILD VERSION: builds the Debian package from BUILD with
# cpack, checks its name, control fields and contents, lets lintian judge it
# (no errors, no warnings), reads its manual pages as man shows them on 80
# columns, then extracts it into a scratch folder and runs the extracted
# programs there, as a user who unpacks it by hand would.
set -eu
build=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb="$scratch/out/kivo_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$scratch/out")"

# Contents: the programs, what the desktop needs, the settings example, the
# manual pages and the documents.
dpkg-deb -c "$deb" | awk '{print $6}' >"$scratch/contents"
for f in ./usr/bin/kivo ./usr/bin/kivo-cli ./usr/bin/printer-sim \
         ./usr/share/applications/kivo.desktop ./usr/share/icons/hicolor/64x64/apps/kivo.png \
         ./etc/kivo/kivo.conf.example \
         ./usr/share/man/man1/kivo.1.gz ./usr/share/man/man1/kivo-cli.1.gz \
         ./usr/share/man/man1/printer-sim.1.gz \
         ./usr/share/doc/kivo/README.Debian ./usr/share/doc/kivo/copyright \
         ./usr/share/doc/kivo/changelog.gz; do
    grep -qxF "$f" "$scratch/contents" || fail "$f is not in the package"
done
if grep -v -e '^\./usr/' -e '^\./etc/kivo/' -e '^\./$' -e '^\./etc/$' "$scratch/contents"; then
    fail "the package installs outside /usr and /etc/kivo (above)"
fi

# Control: the shared libraries' packages, the dialog's font, the conffile.
dpkg-deb -f "$deb" Depends >"$scratch/depends"
for p in fonts-nanum libqt6widgets6 libudev1 libssl3 libc6; do
    grep -q "\\b$p\\b" "$scratch/depends" || fail "Depends lacks $p: $(cat "$scratch/depends")"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles >"$scratch/conffiles"
grep -qxF /etc/kivo/kivo.conf.example "$scratch/conffiles" || fail "the example settings are no conffile"

# lintian: errors and warnings fail the package; notes (I:) do not.
lintian --no-tag-display-limit "$deb" >"$scratch/lintian" 2>&1 || true
grep -q 'running with root' "$scratch/lintian" && sed -i '/running with root/d' "$scratch/lintian"
if grep -E '^(E|W):' "$scratch/lintian"; then
    fail "lintian reports the errors or warnings above"
fi

# The manual pages are well-formed roff, fit an 80-column terminal, and have
# the sections a reader looks for.
for page in kivo kivo-cli printer-sim; do
    dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/share/man/man1/$page.1.gz" | gzip -dc >"$scratch/$page.1"
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$scratch/$page.1" 2>&1 >/dev/null) || true
    [ -z "$warnings" ] || fail "man page $page.1: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$scratch/$page.1" 2>/dev/null | col -bx >"$scratch/$page.txt"
    [ -s "$scratch/$page.txt" ] || fail "man page $page.1 shows nothing"
    if LC_ALL=C.UTF-8 grep -n '^.\{81,\}' "$scratch/$page.txt"; then
        fail "man page $page.1 has lines wider than 80 columns (above)"
    fi
    sections="NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES EXIT.STATUS SEE.ALSO"
    [ "$page" = kivo ] || sections="$sections EXAMPLES"
    [ "$page" != kivo-cli ] || sections="$sections COMMANDS PORTS IMAGE.LAYOUT"
    for section in $sections; do
        grep -qx "$section" "$scratch/$page.txt" || fail "man page $page.1 has no $section section"
    done
done
# kivo-cli's page tells of every option its --help lists, and of every
# command; the window's of its own options.
cli_built="$build/tools/kivo-cli"
for command in "" upload frame ports service-digest; do
    # shellcheck disable=SC2086
    "$cli_built" $command --help | grep -oE -- '--[a-z][a-z-]*' | sort -u | while read -r option; do
        grep -qF -- "$option" "$scratch/kivo-cli.txt" ||
            fail "kivo-cli's page does not tell of ${command:+$command }$option"
    done || exit 1
    [ -z "$command" ] || grep -q "^       $command" "$scratch/kivo-cli.txt" ||
        fail "kivo-cli's page does not describe the command $command"
done
for option in --help --version; do
    grep -qF -- "$option" "$scratch/kivo.txt" || fail "kivo's page does not tell of $option"
done

# Unpacked by hand, the programs run from where they are.
dpkg-deb -x "$deb" "$scratch/root"
cli="$scratch/root/usr/bin/kivo-cli"
"$cli" --help >"$scratch/help" || fail "the extracted kivo-cli --help failed"
grep -q '^Usage: kivo-cli' "$scratch/help" || fail "the extracted kivo-cli --help says: $(cat "$scratch/help")"
KIVO_CONFIG="$scratch/root/etc/kivo/kivo.conf.example" "$cli" ports >"$scratch/ports" ||
    fail "the extracted kivo-cli ports failed"
grep -q '^COM1 ' "$scratch/ports" || fail "the extracted kivo-cli ports says: $(cat "$scratch/ports")"
"$scratch/root/usr/bin/printer-sim" --help >/dev/null || fail "the extracted printer-sim --help failed"
for program in kivo kivo-cli printer-sim; do
    # The window answers without a display.
    answer=$(env -u DISPLAY -u WAYLAND_DISPLAY "$scratch/root/usr/bin/$program" --version) ||
        fail "the extracted $program --version failed"
    [ "$answer" = "$program $version" ] || fail "the extracted $program --version says: $answer"
done
echo "package_test: ok ($(basename "$deb"), $(wc -l <"$scratch/contents") entries)"
