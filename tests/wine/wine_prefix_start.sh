#!/bin/sh
# Makes the wine prefix the Windows tests run in (once; later runs find it),
# and starts the wineserver they all share. The server stays until
# wine_prefix_stop.sh stops it.
# With Xvfb installed it also starts the X display that the window's tests
# share (its number in PREFIX.display).
#   wine_prefix_start.sh WINE WINESERVER PREFIX [--no-substitutes] [--dpi N]
# --no-substitutes: no stand-in is named for the templates' face, as on a
# new Windows without the Korean fonts; the dialog manager picks one itself.
# --dpi N: the display's scale as Windows' settings set it (96 is 100 %,
# 192 is 200 %).
set -eu
wine=$1
wineserver=$2
prefix=$3
substitutes=yes
dpi=96
shift 3
while [ $# -gt 0 ]; do
    case $1 in
        --no-substitutes) substitutes=no ;;
        --dpi) dpi=$2; shift ;;
        *) echo "wine_prefix_start: unknown option $1" >&2; exit 64 ;;
    esac
    shift
done
export WINEPREFIX="$prefix" WINEDEBUG=-all
log="$prefix.log"
: >"$log"

mkdir -p "$prefix"
# A server left by a run that was cut short holds the prefix: stop it first.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true

# The tests' network: a namespace of the prefix's own, with only loopback
# up (its name in PREFIX.netns). Wine's sockets are made by the wineserver,
# so the server, the display and every test (in_prefix_net.sh, wine-run)
# run in it: a mistyped address reaches no other machine.
netns="kivo-$(printf %s "$prefix" | cksum | cut -d' ' -f1)"
rm -f "$prefix.netns"
if ip netns list | grep -q "^$netns\b"; then
    ip netns pids "$netns" | xargs -r kill 2>/dev/null || true
    ip netns delete "$netns"
fi
ip netns add "$netns" || { echo "cannot make the network namespace $netns (the tests need root)" >&2; exit 1; }
ip -n "$netns" link set lo up
up=$(ip -n "$netns" -o link show up | awk -F': ' '{print $2}' | tr '\n' ' ')
[ "$up" = "lo " ] || { echo "network namespace $netns has more than loopback up: $up" >&2; exit 1; }
printf '%s\n' "$netns" >"$prefix.netns"
innet() { ip netns exec "$netns" "$@"; }

# A new prefix is made by a server of its own, which writes the registry
# files as it ends (a lasting server would write them only later).
if [ ! -f "$prefix/system.reg" ]; then
    echo "making the wine prefix $prefix"
    innet "$wine" wineboot --init >>"$log" 2>&1 </dev/null
    innet "$wineserver" -w >>"$log" 2>&1 </dev/null
fi
test -f "$prefix/system.reg" || { echo "no wine prefix in $prefix; see $log" >&2; exit 1; }

# The dialog templates ask for the Korean face 굴림 (Gulim), which Debian
# has not got: like a Windows without it that names a substitute, the
# prefix names a stand-in, the Korean NanumGothic (fonts-nanum), in wine's
# font replacements. The prefix without substitutes names none (and takes
# away one left from before), as a new Windows without the Korean fonts:
# there the dialog manager draws the dialogs in a face of other widths, and
# the window must enlarge its layout itself.
reg="$prefix/kivo-fonts.reg"
{
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    if [ "$substitutes" = yes ]; then
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"\352\265\264\353\246\274"="NanumGothic"\r\n'
    else
        printf '[-HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    fi
    # The display's scale, where Windows keeps it (the user's setting, and
    # the current configuration's, which older systems and wine read).
    printf '\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"LogPixels"=dword:%08x\r\n' "$dpi"
    printf '\r\n[HKEY_CURRENT_CONFIG\\Software\\Fonts]\r\n"LogPixels"=dword:%08x\r\n' "$dpi"
} | iconv -f UTF-8 -t UTF-16LE | { printf '\377\376'; cat; } >"$reg"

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
    # Started straight (not through innet), so that $! is the server itself
    # and no shell of this script stays behind holding its output.
    ip netns exec "$netns" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$prefix.display" >>"$log" 2>&1 </dev/null &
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
innet "$wineserver" -p >>"$log" 2>&1 </dev/null

# The first program of a session starts wine's own services (services.exe,
# winedevice.exe), which stay with the server and keep the output they were
# given. Started here, they write to the log; started by the first test they
# would hold that test's output pipe, and ctest would wait for it to its
# time-out although the test had ended.
innet "$wine" cmd.exe /c exit >>"$log" 2>&1 </dev/null
innet "$wine" regedit /S "Z:$(printf %s "$reg" | tr / '\\')" >>"$log" 2>&1 </dev/null
echo "wine prefix $prefix ready, wineserver running"
