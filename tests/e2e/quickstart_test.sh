#!/usr/bin/env bash
# The release zip through its own quick start: the zip that scripts/package
# writes is unpacked to C:\ of the Wine prefix as the quick start says, and
# the quick start's commands, read from the zip's QUICKSTART.txt, are run as
# written there (the port of its example replaced by modemsim's): regsvr32 on
# the path it names, detect and its fixed rate, the send and inbox of step 4
# (at that rate), unregister.
#
# Where this machine runs no 32-bit programs, the zip's two programs are
# replaced in the unpacked folder by their x86_64 twins; the folder, the
# names and the commands stay the zip's.
#
#   tests/e2e/quickstart_test.sh [RESULTS_XML]
set -uo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
VANTOR_ROOT="${VANTOR_ROOT:-$(cd "$HERE/../.." && pwd)}"
# shellcheck source=host_lib.sh
source "$HERE/host_lib.sh"

XML="${1:-$VANTOR_ROOT/build/results/e2e_quickstart_test.xml}"
mkdir -p "$VANTOR_ROOT/build"
E2E_RUN="$(mktemp -d "$VANTOR_ROOT/build/e2e-quickstart.XXXXXX")"

cleanup() {
    modemsim_stop_all
    e2e_wine_down
}
trap cleanup EXIT

e2e_require_builds "$XML" quickstart
e2e_wine_up

# The zip as shipped (scripts/test has built it already; an up-to-date build
# only repacks it).
if ! "$VANTOR_ROOT/scripts/package" >"$E2E_RUN/package.out" 2>&1; then
    case_fail zip_built "scripts/package failed: $(tail -n 3 "$E2E_RUN/package.out" | tr '\n' ' ')"
    write_results "$XML" quickstart
    exit 1
fi
zip="$(tail -n 2 "$E2E_RUN/package.out" | head -n 1)"

# Step 1: unzip to C:\ (an earlier run's folder goes first).
drive_c="$WINEPREFIX/drive_c"
rm -rf "$drive_c/Vantor"
/usr/bin/python3 - "$zip" "$drive_c" "$E2E_RUN/QUICKSTART.txt" <<'PY'
import sys, zipfile
zip_path, target, quick = sys.argv[1:4]
with zipfile.ZipFile(zip_path) as z:
    z.extractall(target)
    name = next(n for n in z.namelist() if n.endswith("/QUICKSTART.txt"))
    with open(quick, "wb") as f:
        f.write(z.read(name)[3:].replace(b"\r\n", b"\n"))
PY
QUICK="$E2E_RUN/QUICKSTART.txt"

# The quick start's commands, as it writes them (the 32-bit Windows regsvr32
# line: the prefix's own regsvr32 is the one of its architecture).
regsvr_path="$(grep -oE '`regsvr32 C:\\[^`]*`' "$QUICK" | head -n 1 | sed 's/^`regsvr32 //; s/`$//')"
send_line="$(grep -oE '`vantorhost --port [^`]*run [^`]*`' "$QUICK" | head -n 1 | sed 's/^`//; s/`$//')"
expect_eq quickstart_names_the_dll "$regsvr_path" 'C:\Vantor\Vantor.dll'
unix_dll="$drive_c/$(printf '%s' "${regsvr_path#C:\\}" | tr '\\' '/')"
if [[ -f "$unix_dll" ]]; then
    case_pass unzipped_dll_where_quickstart_registers_it
else
    case_fail unzipped_dll_where_quickstart_registers_it "no $unix_dll after unzipping to C:\\"
fi
folder="$(dirname "$unix_dll")"
if [[ $VANTOR_WIN_ARCH == x86_64 ]]; then
    cp "$VANTOR_WIN_DIR/Vantor.dll" "$folder/Vantor.dll"
    cp "$VANTOR_WIN_DIR/vantorhost.exe" "$folder/vantorhost.exe"
fi
host_exe="${regsvr_path%\\Vantor.dll}\\vantorhost.exe"

# Step 2: register.
"$VANTOR_WINE" regsvr32 /s "$regsvr_path" >"$E2E_RUN/regsvr32.out" 2>&1
expect_eq regsvr32_exit_status "$?" 0
server="$("$VANTOR_WINE" reg query 'HKCR\CLSID\{515F9096-5B37-4924-9429-55E63A6DFFA5}\InProcServer32' /ve 2>/dev/null |
          tr -d '\r' | grep -oiE '[A-Z]:\\.*vantor\.dll' | head -n 1)"
# Registration stores the short path; C:\Vantor\Vantor.dll is its own.
expect_eq registered_path_is_the_unzipped_dll "${server,,}" "${regsvr_path,,}"

# quick NAME ARGS... : the unzipped vantorhost.exe, as the quick start runs it.
quick() {
    local name="$1"
    shift
    timeout 180 "$VANTOR_WINE" "$host_exe" "$@" >"$E2E_RUN/$name.out" 2>&1
    echo $? >"$E2E_RUN/$name.rc"
    echo "--- $name"
    sed 's/^/    | /' "$E2E_RUN/$name.out"
}

# Step 3: find the modem.
modemsim_start modem 41 --inbox "$HERE/data/demo_inbox.txt" --sent "$E2E_RUN/modem.sent" </dev/null
quick detect detect --ports COM41
expect_eq detect_exit_status "$(rc detect)" 0
expect_contains detect_names_options "$(out detect)" "--port COM41 --baud 57600"

# Step 3, the rate fixed as the quick start recommends, on the found port.
fix_line="$(grep -oE '`vantorhost detect --fix-rate [0-9]+`' "$QUICK" | head -n 1 | sed 's/^`vantorhost //; s/`$//')"
expect_eq quickstart_fixes_57600 "$fix_line" "detect --fix-rate 57600"
read -ra fix_words <<<"$fix_line"
quick fix "${fix_words[@]}" --ports COM41
expect_eq fix_exit_status "$(rc fix)" 0
expect_contains fix_names_hmi_settings "$(out fix)" "HMI 中填写：端口 COM41，波特率 57600"

# Step 4: the send and the inbox, the example's port replaced by COM41.
mapfile -t words < <(/usr/bin/python3 -c 'import shlex, sys; print("\n".join(shlex.split(sys.argv[1])[1:]))' \
    "${send_line//--port COM5/--port COM41}")
quick send "${words[@]}"
expect_eq send_exit_status "$(rc send)" 0
expect_contains send_goes_out "$(out send)" "read SReturn: 1  (已发送)"
expect_contains inbox_listed "$(out send)" "inbox (未读): 5 条短信"
expect_eq modem_accepted_one "$(grep -c . "$E2E_RUN/modem.sent" 2>/dev/null || echo 0)" 1

# Removal, as the quick start says.
quick unregister unregister
expect_eq unregister_exit_status "$(rc unregister)" 0
expect_contains unregister_done "$(out unregister)" "unregister: 完成"
rm -rf "$folder"
# Leave the prefix registered for the build tree, as the other suites find it.
"$VANTOR_WINE" "$VANTORHOST_EXE" --register check AT >/dev/null 2>&1

write_results "$XML" quickstart
