#!/bin/sh
# kivo.exe's command line as a user meets it on Windows: --version and
# --help answer before any window opens, and a word it does not take is
# named, with exit status 64. kivo.exe is a window program without a
# console: run through cmd.exe with its output redirected, as a script
# runs it, the text goes to the handles it was given, lines ending in CR LF.
# The answers come before any window is tried: a window would wait for
# its operator, and the run is cut after 60 s as a failure.
#   kivo_exe_command_line_test.sh WINE KIVO_EXE VERSION
set -u
wine=$1
exe=$2
version=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/kivo-wine-window.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    printf 'FAIL: %s\n' "$*"
    echo "--- standard output:"; cat "$work/out" 2>/dev/null
    echo "--- standard error:"; cat "$work/err" 2>/dev/null
    exit 1
}

program=$(printf 'Z:%s' "$exe" | tr '/' '\\')
cr=$(printf '\r')
while IFS='|' read -r want stream text args; do
    timeout 60 "$wine" cmd.exe /c "$program" $args >"$work/out" 2>"$work/err" </dev/null
    status=$?
    [ "$status" -ne 124 ] || fail "kivo.exe $args did not end within 60 s (a window opened?)"
    [ "$status" -eq "$want" ] || fail "cmd /c kivo.exe $args: exit status $status, expected $want"
    other=err
    [ "$stream" = out ] || other=out
    [ -s "$work/$stream" ] || fail "kivo.exe $args wrote nothing to standard $stream"
    [ ! -s "$work/$other" ] || fail "kivo.exe $args wrote to standard $other"
    lines=$(wc -l <"$work/$stream")
    crlf=$(grep -c "$cr\$" "$work/$stream")
    [ "$lines" -eq "$crlf" ] || fail "kivo.exe $args: $crlf of $lines lines end in CR LF"
    tr -d '\r' <"$work/$stream" | grep -qxF -- "$text" || fail "kivo.exe $args: no line '$text'"
done <<END
0|out|kivo $version|--version
0|out|Usage: kivo [--help] [--version]|--help
64|err|kivo: unknown option '--bogus'|--bogus
64|err|Run with --help for more information.|--bogus
END
# --version's answer is the one line.
timeout 60 "$wine" cmd.exe /c "$program" --version >"$work/out" 2>"$work/err" </dev/null
[ "$(cat "$work/out")" = "kivo $version$cr" ] || fail "--version says '$(cat "$work/out")'"
echo "PASS: kivo.exe answers --version, --help and an unknown option"
