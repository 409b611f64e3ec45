#!/bin/sh
# make_man.sh PROGRAM VERSION SUMMARY OUT [SUBCOMMAND...]
# Writes PROGRAM's manual page, gzipped, from its own --help, so that the page
# never tells of options the program does not have. A program with
# subcommands gets a COMMANDS section made of each subcommand's --help.
set -eu
program=$1 version=$2 summary=$3 out=$4
shift 4
name=$(basename "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

include="$work/include.h2m"
: >"$include"
if [ $# -gt 0 ]; then
    echo '[COMMANDS]' >>"$include"
    for sub in "$@"; do
        printf '.SS "%s %s"\n.nf\n' "$name" "$sub" >>"$include"
        # roff: backslashes doubled; a line must not start with . or '
        "$program" "$sub" --help | sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/" >>"$include"
        printf '.fi\n' >>"$include"
    done
fi
cat "$(dirname "$0")/$name.h2m" >>"$include" 2>/dev/null || true

help2man --no-info --no-discard-stderr --version-string="$version" \
    --name="$summary" --section=1 --include="$include" \
    --output="$work/$name.1" "$program"
gzip -9n -c "$work/$name.1" >"$out"
