#!/bin/sh
# The Windows installer on a new machine: a wine prefix made for this test
# alone (wineboot), kivo-VERSION-setup.exe run silently (/S) as IT deploys
# it, then what it left: the programs in Program Files, the Start menu's
# shortcut resolved by the shell, the uninstall registration, the example
# settings and their folder's permissions, the programs' version resources
# and manifests; the installed kivo-cli.exe's --version, --help and an
# upload to the Linux printer-sim; an update over it that leaves the
# machine's kivo.conf alone; and the registration's QuietUninstallString,
# waited for to its last process, which leaves no program, registration or
# shortcut, and keeps the users' settings and the download log.
#   installer_test.sh WINE_RUN WINESERVER INSTALLER PROBE_EXE KIVO_EXE
#                     KIVO_CLI_EXE EXAMPLE PRINTER_SIM VERSION VERSION_QUAD WORK
# WORK is made anew (the prefix in WORK/prefix); it is removed when the test
# passes and kept for a look when it fails.
#
# Everything runs in a network namespace of its own with only loopback up
# (ctest starts the script through tests/support/isolated_net.sh, and the
# script refuses to run outside one): the printer-sim's address can never be
# a machine's. The prefix's wineserver, which makes the Windows programs'
# sockets, is started in there too.
set -u

wine=$1 wineserver=$2 installer=$3 probe=$4 build_kivo=$5 build_cli=$6 example=$7 sim=$8
version=$9
shift 9
version_quad=$1 work=$2

fail() {
    printf 'FAIL: %s\n' "$*"
    for f in out err; do
        if [ -s "$work/$f" ]; then
            echo "--- standard $f of the last program:"
            cat "$work/$f"
        fi
    done
    if [ -s "$work/sim.log" ]; then
        echo "--- printer-sim's output:"
        cat "$work/sim.log"
    fi
    echo "(the prefix stays in $work for a look)"
    exit 1
}

# Only loopback, and up.
links=$(ip -o link show | awk -F': ' '{print $2}' | tr '\n' ' ')
[ "$links" = "lo " ] || fail "not in a network namespace of its own: links $links"
ip -o link show up | grep -q ': lo: ' || fail "lo is not up"

[ -x "$sim" ] || fail "no Linux printer-sim at $sim: build it first (cmake --build --preset release --target printer-sim)"
[ -f "$installer" ] || fail "no installer at $installer"

rm -rf "$work"
mkdir -p "$work/home" "$work/store" || fail "cannot make $work"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all HOME="$work/home"
# The new prefix makes no menu entries or file types on the host.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
log="$work/wine.log"

simpid=
cleanup() {
    if [ -n "$simpid" ]; then
        kill "$simpid" 2>/dev/null
        wait "$simpid" 2>/dev/null
    fi
    "$wineserver" -k >/dev/null 2>&1
    "$wineserver" -w >/dev/null 2>&1
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A new user's machine: the prefix made by a wineserver of its own, which
# writes the registry as it ends; then one that stays for the test (its
# output to the log: a server holding the test's output would keep ctest
# waiting for the end of it).
"$wine" wineboot --init >>"$log" 2>&1 </dev/null
"$wineserver" -w >>"$log" 2>&1 </dev/null
[ -f "$WINEPREFIX/system.reg" ] || fail "no wine prefix made in $WINEPREFIX; see $log"
"$wineserver" -p >>"$log" 2>&1 </dev/null
"$wine" cmd.exe /c exit >>"$log" 2>&1 </dev/null

# Runs a Windows program: the status in $status, its output in $work/out
# and $work/err, and both without their CRs in $work/out.lf and $work/err.lf.
run() {
    "$wine" "$@" >"$work/out" 2>"$work/err" </dev/null
    status=$?
    tr -d '\r' <"$work/out" >"$work/out.lf"
    tr -d '\r' <"$work/err" >"$work/err.lf"
}

expect_status() {
    [ "$status" -eq "$1" ] || fail "$2: exit status $status, expected $1"
}

# The value of NAME in the probe's NAME=VALUE answer.
answer() {
    sed -n "s/^$1=//p" "$work/out.lf"
}

expect_answer() {
    got=$(answer "$1")
    [ "$got" = "$2" ] || fail "$3: $1 is '$got', expected '$2'"
}

# A folder of the machine, as Windows names it and as the host sees it.
windows_folder() {
    "$wine" cmd.exe /c echo "%$1%" </dev/null | tr -d '\r'
}
host_path() {
    "$wine" winepath.exe -u "$1" </dev/null
}
windows_path() {
    printf 'Z:%s' "$1" | tr '/' '\\'
}

program_files=$(windows_folder ProgramW6432)
program_data=$(windows_folder ProgramData)
appdata=$(windows_folder APPDATA)
local_appdata=$(windows_folder LOCALAPPDATA)
[ "$program_files" = 'C:\Program Files' ] || fail "64-bit Program Files is '$program_files'"
install_dir="$program_files\\KIVO"
install_host=$(host_path "$install_dir")
x86_host=$(host_path "$(windows_folder 'ProgramFiles(x86)')")
shortcut="$program_data\\Microsoft\\Windows\\Start Menu\\Programs\\KIVO II firmware download.lnk"
shortcut_host=$(host_path "$shortcut")
machine_settings_host=$(host_path "$program_data\\kivo")
user_settings_host=$(host_path "$appdata\\kivo")
log_host=$(host_path "$local_appdata\\kivo\\FW_LOG.TXT")
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KIVO'

# --- the installer, silently ------------------------------------------------
# Its own version resource, and its manifest asks for an administrator.
run "$probe" version "$(windows_path "$installer")"
expect_status 0 "reading the installer's version"
expect_answer fixed_product_version "$version_quad" "the installer"
expect_answer ProductVersion "$version" "the installer"
expect_answer ProductName "KIVO II firmware download tool" "the installer"
expect_answer OriginalFilename "kivo-$version-setup.exe" "the installer"
run "$probe" manifest "$(windows_path "$installer")"
expect_status 0 "reading the installer's manifest"
grep -q 'requestedExecutionLevel level="requireAdministrator"' "$work/out.lf" ||
    fail "the installer does not ask for an administrator"

run "$installer" /S
expect_status 0 "the silent install"

for f in kivo.exe kivo-cli.exe Uninstall.exe; do
    [ -f "$install_host/$f" ] || fail "no $install_dir\\$f"
done
cmp -s "$install_host/kivo.exe" "$build_kivo" || fail "the installed kivo.exe is not the build's"
cmp -s "$install_host/kivo-cli.exe" "$build_cli" || fail "the installed kivo-cli.exe is not the build's"
[ ! -e "$x86_host/KIVO" ] || fail "something went to the 32-bit programs' folder: $x86_host/KIVO"

# The Start menu's shortcut, read by the shell: it starts the installed window.
[ -f "$shortcut_host" ] || fail "no shortcut $shortcut"
run "$probe" shortcut "$shortcut"
expect_status 0 "reading the shortcut"
expect_answer target "$install_dir\\kivo.exe" "the shortcut"
expect_answer workdir "$install_dir" "the shortcut"
expect_answer arguments "" "the shortcut"
expect_answer icon "$install_dir\\kivo.exe,0" "the shortcut"

# The registration Windows lists the program by, in the 64-bit view only.
registration() {
    run reg.exe query "$key" /reg:64
    expect_status 0 "reg query $key"
    cp "$work/out.lf" "$work/registration"
}
# The data of a value in the registration.
value() {
    awk -v name="$1" '$1 == name { sub(/^[ \t]*[^ \t]+[ \t]+REG_[A-Z_]+[ \t]+/, ""); print }' "$work/registration"
}
expect_value() {
    got=$(value "$1")
    [ "$got" = "$2" ] || fail "the uninstall registration's $1 is '$got', expected '$2'"
}
registration
expect_value DisplayName "KIVO II firmware download tool"
expect_value DisplayVersion "$version"
expect_value Publisher "The KIVO download tool developers"
expect_value InstallLocation "$install_dir"
expect_value DisplayIcon "$install_dir\\kivo.exe,0"
expect_value UninstallString "\"$install_dir\\Uninstall.exe\""
expect_value QuietUninstallString "\"$install_dir\\Uninstall.exe\" /S"
expect_value NoModify 0x1
expect_value NoRepair 0x1
# The size in KiB, as the programs and the uninstaller take it (rounded).
size_kib=$(( $(cat "$install_host/kivo.exe" "$install_host/kivo-cli.exe" "$install_host/Uninstall.exe" | wc -c) / 1024 ))
estimated=$(( $(value EstimatedSize) ))
[ "$estimated" -ge $((size_kib - 3)) ] && [ "$estimated" -le $((size_kib + 3)) ] ||
    fail "EstimatedSize is $estimated KiB, the files take $size_kib KiB"
run reg.exe query 'HKLM\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\KIVO'
[ "$status" -ne 0 ] || fail "the registration is in the 32-bit view too"

# The example settings, as the Debian package has them, with CR LF; no
# kivo.conf. The folder is the administrators' to write, the users' to read.
[ -f "$machine_settings_host/kivo.conf.example" ] || fail "no $program_data\\kivo\\kivo.conf.example"
cmp -s "$machine_settings_host/kivo.conf.example" "$example" || fail "the installed example is not the build's"
[ "$(tr -d '\r' <"$example" | wc -l)" -eq "$(grep -c "$(printf '\r')\$" "$example")" ] ||
    fail "the example's lines do not all end in CR LF"
! grep -q '^answer-mask' "$example" || fail "the example carries an answer mask"
[ ! -e "$machine_settings_host/kivo.conf" ] || fail "the installer made a kivo.conf"
# Wine 8 keeps no permissions of a file or folder: SetNamedSecurityInfoW
# succeeds, and GetNamedSecurityInfoW answers with permissions made from the
# host's mode bits, the same as a folder made without any (the control
# below). Where the system keeps them, they must be the installer's.
run "$probe" acl "$program_data\\kivo"
expect_status 0 "reading the permissions of $program_data\\kivo"
dacl=$(answer dacl)
"$wine" cmd.exe /c mkdir 'C:\acl-control' >/dev/null 2>&1 </dev/null
run "$probe" acl 'C:\acl-control'
expect_status 0 "reading the permissions of a plain folder"
if [ "$dacl" = "$(answer dacl)" ]; then
    echo "note: the system keeps no folder permissions (wine); those of $program_data\\kivo are not checked"
else
    [ "$dacl" = "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)" ] ||
        fail "the permissions of $program_data\\kivo are $dacl"
fi

# The programs' version resources and manifests.
for program in kivo kivo-cli; do
    run "$probe" version "$install_dir\\$program.exe"
    expect_status 0 "reading $program.exe's version"
    expect_answer fixed_file_version "$version_quad" "$program.exe"
    expect_answer fixed_product_version "$version_quad" "$program.exe"
    expect_answer file_type application "$program.exe"
    expect_answer translation 040904b0 "$program.exe"
    expect_answer FileVersion "$version" "$program.exe"
    expect_answer ProductVersion "$version" "$program.exe"
    expect_answer ProductName "KIVO II firmware download tool" "$program.exe"
    expect_answer CompanyName "The KIVO download tool developers" "$program.exe"
    expect_answer LegalCopyright "Copyright 2026 The KIVO download tool developers" "$program.exe"
    expect_answer InternalName "$program" "$program.exe"
    expect_answer OriginalFilename "$program.exe" "$program.exe"
    [ -n "$(answer FileDescription)" ] || fail "$program.exe has no FileDescription"

    run "$probe" manifest "$install_dir\\$program.exe"
    expect_status 0 "reading $program.exe's manifest"
    python3 - "$work/out" "$program" "$version_quad" <<'EOF' || fail "$program.exe's manifest is not as it should be"
import sys
import xml.etree.ElementTree as ET
path, program, version = sys.argv[1:]
root = ET.parse(path).getroot()
v1, v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
compat = "{urn:schemas-microsoft-com:compatibility.v1}"
ws2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
ws2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
ident = root.find(v1 + "assemblyIdentity")
assert ident.get("name") == "KIVO." + program and ident.get("version") == version, ident.attrib
deps = [d.attrib for d in root.iter(v1 + "assemblyIdentity") if d is not ident]
assert {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
        "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"} in deps, deps
level = root.find(f"{v3}trustInfo/{v3}security/{v3}requestedPrivileges/{v3}requestedExecutionLevel")
assert level.get("level") == "asInvoker" and level.get("uiAccess") == "false", level.attrib
oses = {e.get("Id") for e in root.iter(compat + "supportedOS")}
assert oses == {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}, oses
settings = root.find(f"{v3}application/{v3}windowsSettings")
assert settings.find(ws2005 + "dpiAware").text.strip() == "true/pm"
assert settings.find(ws2016 + "dpiAwareness").text.replace(" ", "").split(",")[0] == "PerMonitorV2"
EOF
done

# --- the installed kivo-cli.exe ---------------------------------------------
installed_cli="$install_dir\\kivo-cli.exe"
run "$installed_cli" --version
expect_status 0 "kivo-cli --version"
[ "$(cat "$work/out")" = "$(printf 'kivo-cli %s\r' "$version")" ] ||
    fail "kivo-cli --version says '$(cat "$work/out.lf")', not 'kivo-cli $version' ended by CR LF"
run "$installed_cli" --help
expect_status 0 "kivo-cli --help"
grep -q '^Usage: .*kivo-cli' "$work/out.lf" || fail "kivo-cli --help shows no usage"

# An upload to the printer-sim, with the settings where a user keeps them
# (%APPDATA%\kivo\kivo.conf: the tests' own answer mask, which printer-sim
# reads too) and the log where it goes by default.
address=127.0.27.1
mask="10 20 30 40 50"
printf '[service]\nanswer-mask = %s\n' "$mask" >"$work/sim.conf"
mkdir -p "$user_settings_host" || fail "no $appdata\\kivo"
printf '[service]\r\nanswer-mask = %s\r\n' "$mask" >"$user_settings_host/kivo.conf"
cp "$user_settings_host/kivo.conf" "$work/user.conf"
KIVO_CONFIG="$work/sim.conf" "$sim" --tcp "$address" --store "$work/store" >"$work/sim.log" 2>&1 </dev/null &
simpid=$!
tries=0
until grep -q "$address" "$work/sim.log" 2>/dev/null; do
    tries=$((tries + 1))
    { [ "$tries" -le 200 ] && kill -0 "$simpid" 2>/dev/null; } || fail "printer-sim did not come up"
    sleep 0.05
done
# A 2 MiB firmware file; kind 4's window is 0x70000 bytes from 0x180000.
python3 -c '
import sys
sys.stdout.buffer.write(bytes((i * 7 + (i >> 11)) & 0xFF for i in range(2 * 1024 * 1024)))
' >"$work/FIRMWARE.BIN"
run "$installed_cli" upload --port "$address" --kind 4 "$(windows_path "$work/FIRMWARE.BIN")"
expect_status 0 "the upload from the installed kivo-cli.exe"
stored="$work/store/frame-0001-kind4.bin"
[ -f "$stored" ] || fail "printer-sim stored no frame"
tail -c +$((0x180000 + 1)) "$work/FIRMWARE.BIN" | head -c $((0x70000)) >"$work/window.bin"
cmp -s "$stored" "$work/window.bin" || fail "the stored frame is not the file's window 0x180000 + 0x70000"
[ -f "$log_host" ] || fail "no download log at $local_appdata\\kivo\\FW_LOG.TXT"
[ "$(wc -l <"$log_host")" -eq 1 ] || fail "the download log has $(wc -l <"$log_host") lines, not 1"
cp "$log_host" "$work/log.txt"

# --- an update over it ----------------------------------------------------------
# The administrator's kivo.conf for the machine stays as it is.
printf '; the machine'"'"'s own\r\n[service]\r\nanswer-mask = %s\r\n' "$mask" >"$machine_settings_host/kivo.conf"
cp "$machine_settings_host/kivo.conf" "$work/machine.conf"
run "$installer" /S
expect_status 0 "the silent install over the installed one"
cmp -s "$machine_settings_host/kivo.conf" "$work/machine.conf" || fail "the update changed the machine's kivo.conf"
[ -f "$machine_settings_host/kivo.conf.example" ] || fail "the update left no example"
registration
expect_value InstallLocation "$install_dir"

# --- the uninstaller, as the registration says, silently ----------------------
run "$probe" quiet-uninstall KIVO
expect_status 0 "the quiet uninstall"
expect_answer command "\"$install_dir\\Uninstall.exe\" /S" "the quiet uninstall"
expect_answer exit_code 0 "the quiet uninstall"
# The uninstaller and the copy of itself that does the work.
[ "$(answer processes)" -ge 2 ] || fail "the uninstaller started no copy of itself: $(answer processes) process"

[ ! -e "$install_host" ] || fail "$install_dir is still there: $(ls -A "$install_host" | tr '\n' ' ')"
[ ! -e "$shortcut_host" ] || fail "the shortcut is still there"
run reg.exe query "$key" /reg:64
[ "$status" -ne 0 ] || fail "the uninstall registration is still there"
[ ! -e "$machine_settings_host/kivo.conf.example" ] || fail "the example is still there"
cmp -s "$machine_settings_host/kivo.conf" "$work/machine.conf" || fail "the machine's kivo.conf is gone or changed"
cmp -s "$user_settings_host/kivo.conf" "$work/user.conf" || fail "the user's kivo.conf is gone or changed"
cmp -s "$log_host" "$work/log.txt" || fail "the download log is gone or changed"

cleanup
trap - EXIT
rm -rf "$work"
echo "PASS: installer"
