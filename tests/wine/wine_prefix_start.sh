#!/bin/sh
# Makes the wine prefix the Windows tests run in (once; later runs find it),
# and starts the wineserver they all share. The server stays until
# wine_prefix_stop.sh stops it.
# With Xvfb installed it also starts the X display that the window's tests
# share (its number in PREFIX.display).
#   wine_prefix_start.sh WINE WINESERVER PREFIX
set -eu
wine=$1
wineserver=$2
prefix=$3
export WINEPREFIX="$prefix" WINEDEBUG=-all
log="$prefix.log"
: >"$log"

mkdir -p "$prefix"
# A server left by a run that was cut short holds the prefix: stop it first.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true

# A new prefix is made by a server of its own, which writes the registry
# files as it ends (a lasting server would write them only later).
if [ ! -f "$prefix/system.reg" ]; then
    echo "making the wine prefix $prefix"
    "$wine" wineboot --init >>"$log" 2>&1 </dev/null
    "$wineserver" -w >>"$log" 2>&1 </dev/null
fi
test -f "$prefix/system.reg" || { echo "no wine prefix in $prefix; see $log" >&2; exit 1; }

# The dialog templates ask for the Korean face 굴림 (Gulim), which Debian
# has not got: like a Windows without it, the prefix names a stand-in, the
# Korean NanumGothic (fonts-nanum), in wine's font replacements. Without one
# wine draws the dialogs in DejaVu Sans, too wide for their captions.
reg="$prefix/kivo-fonts.reg"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"\352\265\264\353\246\274"="NanumGothic"\r\n' |
    iconv -f UTF-8 -t UTF-16LE | { printf '\377\376'; cat; } >"$reg"

# The title bars' buttons are glyphs of wine's Marlett (fonts-wine), which
# Debian's wine does not find where the package puts it: without it the
# close button shows an "r". The prefix's own font folder has it.
if [ -f /usr/share/wine/fonts/marlett.ttf ]; then
    mkdir -p "$prefix/drive_c/windows/Fonts"
    cp -f /usr/share/wine/fonts/marlett.ttf "$prefix/drive_c/windows/Fonts/"
fi

# The X display the window's tests draw on (Xvfb, a free display number,
# written to PREFIX.display). Wine binds a session's desktop to the display
# its first window program saw, so the display is there before wine's own
# services start, and lives as long as the server.
if command -v Xvfb >/dev/null 2>&1; then
    if [ -f "$prefix.xvfb-pid" ]; then
        kill "$(cat "$prefix.xvfb-pid")" 2>/dev/null || true
    fi
    rm -f "$prefix.display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$prefix.display" >>"$log" 2>&1 </dev/null &
    echo $! >"$prefix.xvfb-pid"
    tries=0
    until [ -s "$prefix.display" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || { echo "Xvfb did not start; see $log" >&2; exit 1; }
        sleep 0.1
    done
    DISPLAY=":$(cat "$prefix.display")"
    export DISPLAY
fi

# The server puts itself in the background once it serves. Its output goes to
# a file: ctest reads this script's output through a pipe, and a server
# holding that pipe would keep ctest waiting for the end of it.
"$wineserver" -p >>"$log" 2>&1 </dev/null

# The first program of a session starts wine's own services (services.exe,
# winedevice.exe), which stay with the server and keep the output they were
# given. Started here, they write to the log; started by the first test they
# would hold that test's output pipe, and ctest would wait for it to its
# time-out although the test had ended.
"$wine" cmd.exe /c exit >>"$log" 2>&1 </dev/null
"$wine" regedit /S "Z:$(printf %s "$reg" | tr / '\\')" >>"$log" 2>&1 </dev/null
echo "wine prefix $prefix ready, wineserver running"
