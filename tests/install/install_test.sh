#!/bin/sh
# cmake --install into a fresh prefix: the three programs, the desktop entry
# and its icon, the example settings; the installed kivo-cli runs with the
# example settings and refuses to download until the answer mask is filled in.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install_test: $*" >&2; exit 1; }
for f in bin/kivo bin/kivo-cli bin/printer-sim; do
    [ -x "$prefix/$f" ] || fail "$f is missing or not executable"
done
for f in share/applications/kivo.desktop share/icons/hicolor/64x64/apps/kivo.png etc/kivo/kivo.conf.example; do
    [ -f "$prefix/$f" ] || fail "$f is missing"
done
grep -qx 'Exec=kivo' "$prefix/share/applications/kivo.desktop" || fail "desktop entry does not start kivo"
grep -qx 'Icon=kivo' "$prefix/share/applications/kivo.desktop" || fail "desktop entry does not name the icon"
# The example must not carry development values.
if grep -q '^answer-mask' "$prefix/etc/kivo/kivo.conf.example"; then
    fail "the example settings set an answer mask"
fi
if grep -q '^access-code' "$prefix/etc/kivo/kivo.conf.example"; then
    fail "the example settings set access-code values"
fi

export KIVO_CONFIG="$prefix/etc/kivo/kivo.conf.example"
"$prefix/bin/kivo-cli" --help >/dev/null || fail "installed kivo-cli --help failed"
"$prefix/bin/kivo-cli" ports >/dev/null || fail "the example settings are not accepted"
printf 'firmware' >"$prefix/image.bin"
status=0
"$prefix/bin/kivo-cli" upload --port 127.0.0.1 --kind 1 --no-log "$prefix/image.bin" >/dev/null 2>&1 || status=$?
[ "$status" -eq 78 ] || fail "upload with the example settings ended with $status, not 78"
# A /usr install puts the example settings into /etc, not /usr/etc.
staged=$(mktemp -d)
trap 'rm -rf "$prefix" "$staged"' EXIT
DESTDIR="$staged" cmake --install "$build" --prefix /usr >/dev/null
[ -x "$staged/usr/bin/kivo-cli" ] || fail "a /usr install has no usr/bin/kivo-cli"
[ -f "$staged/etc/kivo/kivo.conf.example" ] || fail "a /usr install has no etc/kivo/kivo.conf.example"
[ ! -e "$staged/usr/etc" ] || fail "a /usr install made usr/etc"
echo "install_test: ok"
