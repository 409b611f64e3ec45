#!/bin/sh
# kivo-cli.exe as a user runs it on Windows, under wine, for what needs no
# printer: its help, its answers and usage errors through cmd.exe, frame
# dumps (byte for byte those of the Linux build), the messages and exit statuses of a bad file and a bad settings file,
# --port values as people type them (host names looked up), the
# settings found through %KIVO_CONFIG% and %APPDATA%, the port list, and an
# upload to several ports through child processes.
#   kivo_cli_test.sh WINE KIVO_CLI_EXE CASE [VERSION]
# Standard output and error come in the Windows run-time's text mode, each
# line ending in CR LF; the checks below say where they hold to that exactly.
set -u
wine=$1
exe=$2
case_name=$3
version=${4:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/kivo-wine-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    printf 'FAIL: %s\n' "$*"
    echo "--- standard output:"; cat "$work/out" 2>/dev/null
    echo "--- standard error:"; cat "$work/err" 2>/dev/null
    exit 1
}

# A host path as the program sees it (wine's drive Z: is the root).
windows_path() {
    printf 'Z:%s' "$1" | tr '/' '\\'
}

# Runs kivo-cli.exe; the status in $status, the output in $work/out and
# $work/err, and both again without their CRs in $work/out.lf and $work/err.lf.
run() {
    "$wine" "$exe" "$@" >"$work/out" 2>"$work/err" </dev/null
    status=$?
    tr -d '\r' <"$work/out" >"$work/out.lf"
    tr -d '\r' <"$work/err" >"$work/err.lf"
}

expect_status() {
    [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"
}

# The text must stand in the file as a whole line.
expect_line() {
    grep -qxF -- "$2" "$work/$1" || fail "no line '$2' in standard ${1%.lf}"
}

expect_text() {
    grep -qF -- "$2" "$work/$1" || fail "no '$2' in standard ${1%.lf}"
}

# Every line of the file ends in CR LF, as Windows consoles expect.
expect_crlf() {
    [ -s "$work/$1" ] || fail "standard $1 is empty"
    lines=$(wc -l <"$work/$1")
    crlf=$(grep -c "$(printf '\r')\$" "$work/$1")
    [ "$lines" -eq "$crlf" ] || fail "$crlf of $lines lines of standard $1 end in CR LF"
}

# A file whose bytes every run and every machine agree on: the numbers 1 to
# 20000, one a line (108894 bytes).
make_input() {
    seq 1 20000 >"$1"
}

# A firmware image that reaches every kind's window: 1,988,895 bytes.
make_image() {
    seq 1 300000 >"$1"
}

case "$case_name" in
help)
    run --help
    expect_status 0
    expect_crlf out
    for command in upload frame ports service-digest; do
        expect_text out.lf "$command"
    done
    # The places in their order, and the example the installer puts beside
    # the machine's settings.
    expect_line out.lf 'Settings: %KIVO_CONFIG%, else %APPDATA%\kivo\kivo.conf, else %ProgramData%\kivo\kivo.conf; the example to start from: %ProgramData%\kivo\kivo.conf.example.'
    run upload --help
    expect_status 0
    expect_text out.lf "LPT1..LPT3, USB, USB:SERIAL, COM1..COM10 (in any case) or the printer's IPv4 address or host name"
    ;;
console)
    # As a command prompt or a batch file runs it, through cmd.exe: the exit
    # status is cmd's (%ERRORLEVEL%), each stream the program's own. Help
    # and version are answers, on standard output with status 0; a bad
    # command line is a usage error (64) told on standard error. Each line
    # ends in CR LF, and the other stream stays empty.
    cli=$(windows_path "$exe")
    while IFS='|' read -r want stream text args; do
        # The arguments are words: split as they stand.
        "$wine" cmd.exe /c "$cli" $args >"$work/out" 2>"$work/err" </dev/null
        status=$?
        tr -d '\r' <"$work/out" >"$work/out.lf"
        tr -d '\r' <"$work/err" >"$work/err.lf"
        [ "$status" -eq "$want" ] || fail "cmd /c kivo-cli $args: exit status $status, expected $want"
        other=err
        [ "$stream" = out ] || other=out
        expect_crlf "$stream"
        expect_text "$stream.lf" "$text"
        [ ! -s "$work/$other" ] || fail "cmd /c kivo-cli $args wrote to standard $other"
    done <<EOF
0|out|kivo-cli $version|--version
0|out|Usage: |--help
0|out|--kind|upload --help
64|err|--no-such-option|--no-such-option
64|err|Run with --help for more information.|upload --kind 1 --no-such-option
64|err|kivo-cli: upload: unknown option '--no-such-option'|upload --kind 1 --no-such-option
64|err|kivo-cli: unknown command 'bogus' (the commands are upload, frame, ports, service-digest)|bogus
EOF
    # --version's answer is the one line, nothing more.
    "$wine" cmd.exe /c "$cli" --version >"$work/out" 2>"$work/err" </dev/null
    [ "$(cat "$work/out")" = "$(printf 'kivo-cli %s\r' "$version")" ] ||
        fail "--version says '$(tr -d '\r' <"$work/out")', expected 'kivo-cli $version' and CR LF"
    ;;
frame)
    # The digests of the Linux build's frames of the same files
    # (kivo-cli frame -k K -l LINK -o - FILE | sha256sum).
    make_input "$work/FW.BIN"
    for check in "6 network c7ea54655852975ad288ac9be0ee2918ba9e3cfa54120a176e714bfaec990a85" \
                 "4 serial 9cc1e9079bd7e4f1e2b393da550b404705c5d657907fb342c3f61d0e1a65d201" \
                 "3 parallel 382bb6c4e9fc660eb27569f7eb95016d59818fe03c43c77c385a6a583338795a"; do
        set -- $check
        run frame -k "$1" -l "$2" -o "$(windows_path "$work/frame.bin")" "$(windows_path "$work/FW.BIN")"
            expect_status 0
        got=$(sha256sum <"$work/frame.bin" | cut -d' ' -f1)
        [ "$got" = "$3" ] || fail "kind $1 $2 frame: sha256 $got, the Linux build's is $3"
        # Standard output takes the same bytes, not a CR put before each LF.
        run frame -k "$1" -l "$2" -o - "$(windows_path "$work/FW.BIN")"
        expect_status 0
        got=$(sha256sum <"$work/out" | cut -d' ' -f1)
        [ "$got" = "$3" ] || fail "kind $1 $2 frame on standard output: sha256 $got, expected $3"
    done
    # A device's name is written in place: NUL takes the frame, and no file
    # (NUL or a temporary one) is made in the current folder.
    mkdir "$work/here"
    cd "$work/here" || fail "cannot enter $work/here"
    run frame -k 6 -o NUL "$(windows_path "$work/FW.BIN")"
    expect_status 0
    [ -z "$(ls -A "$work/here")" ] || fail "-o NUL left files: $(ls -A "$work/here")"
    ;;
bad-file)
    missing=$(windows_path "$work/nowhere/FW.BIN")
    run frame -k 6 -o "$(windows_path "$work/frame.bin")" "$missing"
    expect_status 66
    expect_crlf err
    expect_line err.lf "kivo-cli: cannot read '$missing': no such file"
    # A name holding a terminal's escape sequences (to retitle and clear
    # it) is quoted as text: no ESC or BEL reaches the console.
    esc=$(printf '\033')
    bel=$(printf '\007')
    folder=$(windows_path "$work/nowhere")
    run frame -k 6 -o "$(windows_path "$work/frame.bin")" "$folder\\x${esc}]2;TITLE${bel}${esc}[2J.BIN"
    expect_status 66
    if grep -q "[$esc$bel]" "$work/err"; then fail "an escape sequence reached standard error"; fi
    # (The system refuses such a name: its reason follows the name.)
    expect_text err.lf "kivo-cli: cannot read '$folder\\x\\x1B]2;TITLE\\x07\\x1B[2J.BIN': "
    mkdir "$work/folder.bin"
    run upload -p COM1 -k 2 "$(windows_path "$work/folder.bin")"
    expect_status 66
    expect_line err.lf "kivo-cli: cannot read '$(windows_path "$work/folder.bin")': is a directory"
    : >"$work/EMPTY.BIN"
    run upload -p COM1 -k 2 "$(windows_path "$work/EMPTY.BIN")"
    expect_status 66
    expect_line err.lf "kivo-cli: cannot read '$(windows_path "$work/EMPTY.BIN")': the file is empty"
    # A port that is no port of this system is named in the refusal.
    make_input "$work/FW.BIN"
    run upload -p /dev/ttyUSB0 -k 2 "$(windows_path "$work/FW.BIN")"
    expect_status 64
    expect_text err.lf "unknown port '/dev/ttyUSB0' (LPT1..LPT3, USB, USB:SERIAL, COM1..COM10, an IPv4 address or a host name)"
    # A file that ends before its kind's window of the image is refused
    # before the port is opened.
    printf '[service]\r\nanswer-mask = 00 00 00 00 00\r\n' >"$work/kivo.conf"
    KIVO_CONFIG=$(windows_path "$work/kivo.conf") run upload -p COM1 -k 2 "$(windows_path "$work/FW.BIN")"
    expect_status 66
    expect_line err.lf "kivo-cli: '$(windows_path "$work/FW.BIN")' is 108,894 bytes, but F/W2 (kind 2) sends the bytes 1,769,472 to 2,031,615 of the 2,097,152-byte firmware image, so the file must be longer than 1,769,472 bytes and at most 2,097,152 bytes; nothing was sent to the printer"
    ;;
several-ports)
    # Each port's upload in a kivo-cli.exe of its own, its JSON lines passed
    # on, the first failure's status. No printer answers here: COM2 and COM3
    # are not in wine's device map, so each child reports the port missing.
    # The file's folder has spaces, which the children's command lines keep.
    printf '[service]\r\nanswer-mask = 00 00 00 00 00\r\n' >"$work/kivo.conf"
    mkdir "$work/a folder"
    make_image "$work/a folder/FW.BIN"
    file=$(windows_path "$work/a folder/FW.BIN")
    KIVO_CONFIG=$(windows_path "$work/kivo.conf") run upload -p COM2 -p COM3 -k 2 --no-log --json "$file"
    expect_status 1
    expect_crlf out
    python3 -c '
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
results = {l["port"]: l for l in lines if l.get("event") == "result"}
assert sorted(results) == ["COM2", "COM3"], lines
for port, r in results.items():
    assert r["result"] == -1 and r["exit_status"] == 1, r
    assert r["file"] == sys.argv[2], (r["file"], sys.argv[2])
    assert r["message"] == "cannot open the port %s: missing" % port, r
summary = lines[-1]
assert summary["event"] == "summary" and summary["exit_status"] == 1, summary
assert summary["succeeded"] == 0 and summary["failed"] == 2, summary
' "$work/out.lf" "$file" || fail "the children's lines and the summary are not as expected"
    expect_line err.lf "kivo-cli: 2 of 2 uploads failed (COM2, COM3); exit status 1"
    # A port given twice stops the run before any child starts.
    KIVO_CONFIG=$(windows_path "$work/kivo.conf") run upload -p COM2 -p COM2 -k 2 "$file"
    expect_status 64
    expect_line err.lf "kivo-cli: --port COM2 is given twice"
    # A large run: the ports from a file (a comment, a blank line, CR LF),
    # one upload at a time, and its report as one JSON document.
    printf '# bench A\r\nCOM2\r\n\r\nCOM3  # left\r\nCOM4\r\n' >"$work/ports.txt"
    KIVO_CONFIG=$(windows_path "$work/kivo.conf") run upload --ports-from "$(windows_path "$work/ports.txt")" \
        --jobs 1 -k 2 --no-log --json --report "$(windows_path "$work/report.json")" "$file"
    expect_status 1
    python3 -c '
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
order = [(l["port"], l.get("event")) for l in lines if "port" in l]
# One at a time: each port ends before the next one begins.
ports = []
for port, event in order:
    if not ports or ports[-1][0] != port:
        assert not ports or ports[-1][1], ("began before the last ended", order)
        ports.append([port, False])
    if event == "result":
        ports[-1][1] = True
assert [p for p, _ in ports] == ["COM2", "COM3", "COM4"], order
report = json.load(open(sys.argv[2]))
assert report["jobs"] == 1 and report["exit_status"] == 1 and report["stopped_by"] is None, report
assert [p["port"] for p in report["ports"]] == ["COM2", "COM3", "COM4"], report
assert all(p["reason"] == "port-open-failed" for p in report["ports"]), report
assert report["ports"] == lines[-1]["ports"], (report, lines[-1])
' "$work/out.lf" "$work/report.json" || fail "the run from a ports file is not as expected"
    ;;
port-spelling)
    # --port values as people type them, read as on Linux: a name in any
    # case, the address with :9100, a host name looked up through Winsock
    # (localhost: the hosts file; the prefix's network namespace has only
    # loopback, so no name server is reached).
    printf '[service]\r\nanswer-mask = 00 00 00 00 00\r\n' >"$work/kivo.conf"
    make_image "$work/FW.BIN"
    file=$(windows_path "$work/FW.BIN")
    KIVO_CONFIG=$(windows_path "$work/kivo.conf") run upload -p 127.0.0.1:9101 -k 2 "$file"
    expect_status 64
    expect_text err.lf "kivo-cli: --port: the printer listens on TCP port 9100, not 9101"
    KIVO_CONFIG=$(windows_path "$work/kivo.conf") run upload -p printer.invalid -k 2 "$file"
    expect_status 64
    expect_text err.lf "kivo-cli: --port printer.invalid: the host name 'printer.invalid' does not resolve to an IPv4 address ("
    KIVO_CONFIG=$(windows_path "$work/kivo.conf") run upload -p com2 -p COM2 -k 2 "$file"
    expect_status 64
    expect_line err.lf "kivo-cli: --port COM2 is the same port as --port com2"
    KIVO_CONFIG=$(windows_path "$work/kivo.conf") run upload -p localhost -p 127.0.0.1:9100 -k 2 "$file"
    expect_status 64
    expect_line err.lf "kivo-cli: --port 127.0.0.1:9100 is the same port as --port localhost"
    # No printer listens: the upload fails, after saying where it went.
    KIVO_CONFIG=$(windows_path "$work/kivo.conf") run upload -p LOCALHOST:9100 -k 2 --no-log "$file"
    [ "$status" -ne 0 ] || fail "an upload to no printer succeeded"
    expect_line err.lf "kivo-cli: LOCALHOST is 127.0.0.1: uploading to 127.0.0.1"
    ;;
settings-kivo-config)
    printf '[log]\r\npath = FW_LOG.TXT\r\n' >"$work/bad.conf"
    conf=$(windows_path "$work/bad.conf")
    KIVO_CONFIG=$conf run ports
    expect_status 78
    expect_line err.lf "kivo-cli: settings file $conf, line 2: 'path' must be an absolute path, not 'FW_LOG.TXT'"
    KIVO_CONFIG=$(windows_path "$work/missing.conf") run ports
    expect_status 78
    expect_line err.lf "kivo-cli: settings file $(windows_path "$work/missing.conf"): cannot be read: no such file"
    ;;
settings-appdata)
    # Wine gives its programs %APPDATA% and %ProgramData% from its own
    # profile, whatever the host's environment says: the files go into the
    # prefix's folders (the cases share them, hence their resource lock).
    appdata=$("$wine" cmd.exe /c echo %APPDATA% </dev/null | tr -d '\r')
    programdata=$("$wine" cmd.exe /c echo %ProgramData% </dev/null | tr -d '\r')
    appdata_host=$("$wine" winepath.exe -u "$appdata" </dev/null)
    programdata_host=$("$wine" winepath.exe -u "$programdata" </dev/null)
    [ -d "$appdata_host" ] && [ -d "$programdata_host" ] || fail "no folders for $appdata and $programdata"
    [ ! -e "$appdata_host/kivo" ] && [ ! -e "$programdata_host/kivo" ] ||
        fail "$appdata_host/kivo or $programdata_host/kivo is there already"
    trap 'rm -rf "$work" "$appdata_host/kivo" "$programdata_host/kivo"' EXIT
    mkdir "$appdata_host/kivo" "$programdata_host/kivo"
    # %APPDATA%'s file is read, and its [ports] said to be ignored, naming it.
    printf '[ports]\r\nCOM3 = /dev/ttyUSB0\r\n' >"$appdata_host/kivo/kivo.conf"
    printf '[log\r\n' >"$programdata_host/kivo/kivo.conf"
    run ports
    expect_status 0
    expect_line err.lf "kivo-cli: warning: settings file $appdata\\kivo\\kivo.conf, line 2: [ports] is ignored on Windows: COM1..COM10 and LPT1..LPT3 are the system's own ports"
    # Without the user's file, the machine's is read (here a malformed one).
    rm "$appdata_host/kivo/kivo.conf"
    run ports
    expect_status 78
    expect_line err.lf "kivo-cli: settings file $programdata\\kivo\\kivo.conf, line 1: section header '[log' lacks its closing ']'"
    ;;
ports)
    run ports
    expect_status 0
    expect_crlf out
    for port in COM1 COM10 LPT1 LPT3; do
        grep -q "^$port " "$work/out.lf" || fail "no line for $port"
    done
    expect_text out.lf "USB printers found"
    run ports --json
    expect_status 0
    python3 -c '
import json, sys
doc = json.load(open(sys.argv[1]))
names = [p["name"] for p in doc["ports"]]
for name in ("COM1", "COM10", "LPT1", "LPT3", "USB"):
    assert name in names, names
for p in doc["ports"]:
    if p["name"].startswith(("COM", "LPT")):
        assert p["device"] == p["name"], p
' "$work/out.lf" || fail "ports --json is not the port list"
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS: $case_name"
