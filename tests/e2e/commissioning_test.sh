#!/usr/bin/env bash
# Commissioning and uninstall: vantorhost.exe (under Wine) looks for the
# modem with "detect" against modemsim in each state a plant can meet (ready,
# PIN needed, no SIM, no signal, registration denied, a modem set to a rate the
# driver does not open, a silent port, no port at all), in Chinese under code
# page 936 and in English otherwise; the check
# must send only read commands. Its rate: autobauding or fixed (AT+IPR?), the
# fastest rate that carries link tests and a listing, a line that fails the
# fast rates, and --fix-rate setting the rate, putting autobauding back,
# bringing a modem that does not answer at the new rate back to the old one,
# and saying how to reset one that cannot be brought back.
# "unregister" must remove exactly what
# registration wrote, only for the Vantor.dll beside it. --help and --version.
#
#   tests/e2e/commissioning_test.sh [RESULTS_XML]
#
# scripts/test calls it with the Wine environment exported and both build
# trees built; run by hand it sets up the Wine environment itself.
set -uo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
VANTOR_ROOT="${VANTOR_ROOT:-$(cd "$HERE/../.." && pwd)}"
# shellcheck source=host_lib.sh
source "$HERE/host_lib.sh"

XML="${1:-$VANTOR_ROOT/build/results/e2e_commissioning_test.xml}"
mkdir -p "$VANTOR_ROOT/build"
E2E_RUN="$(mktemp -d "$VANTOR_ROOT/build/e2e-commissioning.XXXXXX")"

cleanup() {
    modemsim_stop_all
    e2e_wine_down
}
trap cleanup EXIT

e2e_require_builds "$XML" commissioning
e2e_wine_up

# host NAME ARGS... : one vantorhost process (host_run).
host() { host_run "$1" 180 "${@:2}"; }
# The same in an English locale: Wine's ANSI code page is then 1252.
host_english() {
    local name="$1"
    shift
    LC_ALL=en_US.UTF-8 host "$name" "$@"
}
last_line() { tail -n 1 "$(out "$1")"; }

# Ports of this suite: 41 and 42 carry modemsims, 43 and 44 do not exist.
PORTS=COM41-COM44

# --- a ready modem, Chinese report --------------------------------------------
# Its store holds read messages: the listing of each rate's trial has
# entries to check.
sed 's/^unread /read /' "$HERE/data/demo_inbox.txt" >"$E2E_RUN/read_inbox.txt"
modemsim_start ready 41 --inbox "$E2E_RUN/read_inbox.txt" --log "$E2E_RUN/ready.log" </dev/null
host found detect --ports "$PORTS"
expect_eq found_exit_status "$(rc found)" 0
expect_contains found_at_first_baud "$(out found)" "COM41：调制解调器在 9600 波特应答"
expect_contains found_identity "$(out found)" "厂商、型号：  SIEMENS TC35"
expect_contains found_sim_ready "$(out found)" "SIM 卡：      就绪"
expect_contains found_signal "$(out found)" "信号：        -75 dBm，3/5 格（AT+CSQ 19）"
expect_contains found_network "$(out found)" "网络注册：    已注册，本地网络"
expect_contains found_service_centre "$(out found)" "短信中心：    +8613800100500（类型 145）"
expect_contains found_message_format "$(out found)" "短信格式：    0（PDU 模式）"
# Autobauding: found at the list's first rate, then tried from the fastest
# the driver opens down; 57600 passes.
expect_contains found_autobauding "$(out found)" "波特率设置：  自动识别波特率（AT+IPR=0）"
expect_contains found_autobauding_cost "$(out found)" "重启时不发出 ^SYSSTART"
expect_contains found_trial_57600 "$(out found)" "  57600 波特：  5 次链路测试和一次读取短信列表，无错误"
expect_eq found_options_last "$(last_line found)" \
    "COM41 可以收发短信。请使用参数：  --port COM41 --baud 57600（读取 10 条短信时 HMI 等待 0.23 秒（57600 波特），9600 波特时 1.29 秒）"
expect_not_contains found_no_todo "$(out found)" "需要处理"

# The check only reads: every command line the modem heard is AT, a query of
# the list, or the listing of read messages (AT+CMGL=1), which changes no
# message's state; none sets anything.
heard="$(grep -o '<< .*' "$E2E_RUN/ready.log" | sed 's/^<< //; s/\\r$//' | LC_ALL=C sort -u | tr '\n' ' ')"
expect_eq detect_sends_only_reads "$heard" \
    "AT AT+CGMI AT+CGMM AT+CMGF? AT+CMGL=1 AT+CPIN? AT+CPMS? AT+CREG? AT+CSCA? AT+CSQ AT+IPR? "

# --- the same modem, English report, text mode, roaming, weak ----------------
modemsim_stop ready
modemsim_start ready_en 41 --set "cmgf 1" --set "creg 5" --set "csq 4 99" --log "$E2E_RUN/ready_en.log" </dev/null
host_english found_en detect --ports COM41 --bauds 19200,9600
expect_eq found_en_exit_status "$(rc found_en)" 0
expect_contains found_en_baud "$(out found_en)" "COM41: a modem answers at 19200 baud"
expect_contains found_en_signal "$(out found_en)" "Signal:              -105 dBm, 1 of 5 bars (AT+CSQ 4)"
expect_contains found_en_roaming "$(out found_en)" "Network:             registered, roaming"
expect_contains found_en_text_mode "$(out found_en)" "Message format:      1 (text mode)"
expect_contains found_en_text_listing "$E2E_RUN/ready_en.log" '<< AT+CMGL="REC READ"'
expect_eq found_en_options_last "$(last_line found_en)" \
    "COM41 is ready to send messages. Use:  --port COM41 --baud 19200 (a 10-message listing holds the HMI 0.65 s at 19200 baud, 1.29 s at 9600)"
modemsim_stop ready_en

# --- states that keep a modem from sending -----------------------------------
# state NAME CONTROL_LINE EXPECTED_LINE EXPECTED_TODO
state_case() {
    local name="$1" control="$2" line="$3" todo="$4"
    modemsim_start "$name" 41 --set "$control" </dev/null
    host_english "$name" detect --ports COM41
    expect_eq "${name}_exit_status" "$(rc "$name")" 1
    expect_contains "${name}_line" "$(out "$name")" "$line"
    expect_contains "${name}_todo" "$(out "$name")" "  To do: $todo"
    expect_eq "${name}_names_options" "$(last_line "$name")" \
        "A modem answers on COM41 (--port COM41 --baud 57600) but cannot send messages yet: $todo."
    modemsim_stop "$name"
}
state_case pin_needed "sim pin" "SIM card:            PIN needed (SIM PIN)" \
    "switch the SIM's PIN request off in a mobile phone: the driver enters no PIN"
state_case no_sim "sim absent" "SIM card:            no SIM card, or a SIM the modem cannot use (ERROR)" \
    "insert a working SIM card (power the modem off first)"
state_case no_signal "csq 99 99" "Signal:              no signal (unknown, AT+CSQ 99)" \
    "no usable signal: check the antenna and its cable"
state_case denied "creg 3" "Network:             registration denied" \
    "the modem is not in the network: check the SIM's subscription and the antenna"

# PIN needed, in Chinese: the service centre cannot be read without the PIN.
modemsim_start pin_zh 41 --set "sim pin" </dev/null
host pin_zh detect --ports COM41
expect_eq pin_zh_exit_status "$(rc pin_zh)" 1
expect_contains pin_zh_sim "$(out pin_zh)" "SIM 卡：      需要输入 PIN 码 (SIM PIN)"
expect_contains pin_zh_centre "$(out pin_zh)" "短信中心：    无法读取 (ERROR)"
expect_eq pin_zh_options "$(last_line pin_zh)" \
    "COM41 上的调制解调器有应答（--port COM41 --baud 57600），但还不能收发短信：请在手机上关闭 SIM 卡的 PIN 码请求：驱动程序不会输入 PIN 码。"
modemsim_stop pin_zh

# --- baud rates above those the driver opens ------------------------------------
# A modem fixed at 115200 (AT+IPR=115200) is silent at every other rate of the
# default list and answers last, at 115200: a To do line and no options.
FAST_TODO_EN="the driver opens the port at 57600 baud at most: set the modem to 57600 or lower (AT+IPR=57600, or AT+IPR=0 to autobaud)"
modemsim_start fast 41 --set "ipr 115200" --log "$E2E_RUN/fast.log" </dev/null
host_english fast detect --ports COM41
expect_eq fast_exit_status "$(rc fast)" 1
expect_contains fast_found_at_115200 "$(out fast)" "COM41: a modem answers at 115200 baud"
expect_contains fast_todo "$(out fast)" "  To do: $FAST_TODO_EN"
expect_eq fast_sentence "$(last_line fast)" \
    "A modem answers on COM41 at 115200 baud, which the driver does not use: $FAST_TODO_EN."
expect_not_contains fast_no_options "$(out fast)" "--baud 115200"
expect_contains fast_unheard_below "$E2E_RUN/fast.log" "(at 57600 baud: not heard)"
host fast_zh detect --ports COM41 --bauds 115200
expect_eq fast_zh_exit_status "$(rc fast_zh)" 1
expect_contains fast_zh_todo "$(out fast_zh)" \
    "  需要处理：驱动程序最高以 57600 波特打开串口：请把调制解调器设为 57600 或更低（AT+IPR=57600，或 AT+IPR=0 自动识别波特率）"
expect_eq fast_zh_sentence "$(last_line fast_zh)" \
    "COM41 上的调制解调器在 115200 波特应答，驱动程序不使用该波特率：驱动程序最高以 57600 波特打开串口：请把调制解调器设为 57600 或更低（AT+IPR=57600，或 AT+IPR=0 自动识别波特率）。"
modemsim_stop fast

# An autobauding modem answers at any rate: a list that names 115200 first
# still finds it at a rate the driver opens.
modemsim_start auto 41 </dev/null
host_english auto detect --ports COM41 --bauds 115200,19200
expect_eq auto_exit_status "$(rc auto)" 0
expect_contains auto_search_order "$(out auto)" "Looking for a modem on COM41 at 19200, 115200 baud"
expect_eq auto_options "$(last_line auto)" \
    "COM41 is ready to send messages. Use:  --port COM41 --baud 19200 (a 10-message listing holds the HMI 0.65 s at 19200 baud, 1.29 s at 9600)"
modemsim_stop auto

# --- the rate: the fastest that carries the line, and --fix-rate ---------------
# A line that loses the modem's answers above 38400 baud: 57600 fails its
# link tests, 38400 is recommended, and --fix-rate 57600 is refused before
# anything is written.
modemsim_start limited 41 --set "line-limit 38400" --log "$E2E_RUN/limited.log" </dev/null
host_english limited detect --ports COM41
expect_eq limited_exit_status "$(rc limited)" 0
expect_contains limited_57600_fails "$(out limited)" "  At 57600 baud:       link test 1 of 5 not answered"
expect_contains limited_38400_passes "$(out limited)" "  At 38400 baud:       5 link tests and a listing, no error"
expect_contains limited_advice "$(out limited)" "Fix the rate:  vantorhost detect --fix-rate 38400"
expect_eq limited_options "$(last_line limited)" \
    "COM41 is ready to send messages. Use:  --port COM41 --baud 38400 (a 10-message listing holds the HMI 0.33 s at 38400 baud, 1.29 s at 9600)"
host_english limited_fix detect --ports COM41 --fix-rate 57600
expect_eq limited_fix_exit_status "$(rc limited_fix)" 1
expect_eq limited_fix_refused "$(last_line limited_fix)" \
    "Not written: COM41 did not answer reliably at 57600 baud (above). Fix a rate that passed:  vantorhost detect --fix-rate 38400"
expect_not_contains limited_fix_nothing_written "$E2E_RUN/limited.log" "AT+IPR="
modemsim_stop limited

# A line that garbles every answer (a stray line before it): the link tests
# pass, no rate's listing comes whole, and no rate is recommended.
modemsim_start garbled 41 --set 'garbage \x7F~\r\n' </dev/null
host_english garbled detect --ports COM41 --bauds 57600,9600
expect_eq garbled_exit_status "$(rc garbled)" 1
expect_contains garbled_57600 "$(out garbled)" "  At 57600 baud:       5 link tests answered, the listing did not come whole"
expect_contains garbled_9600 "$(out garbled)" "  At 9600 baud:        5 link tests answered, the listing did not come whole"
expect_not_contains garbled_no_rate_to_fix "$(out garbled)" "--fix-rate"
expect_eq garbled_sentence "$(last_line garbled)" \
    "A modem answers on COM41 (--port COM41 --baud 57600) but cannot send messages yet: no rate up to 57600 baud carried 5 link tests and a listing without error: check the cable, its length and the modem's power supply."
modemsim_stop garbled

# A modem fixed at 19200 answers only there; --fix-rate 57600 sets it faster
# with AT+IPR=57600 on a line of its own and nothing stored beside it; the
# modem keeps it (a later detect finds it fixed at 57600); --fix-rate 0
# puts autobauding back.
modemsim_start fixed 41 --set "ipr 19200" --log "$E2E_RUN/fixed.log" </dev/null
host_english fixed detect --ports COM41
expect_eq fixed_exit_status "$(rc fixed)" 0
expect_contains fixed_found_at_19200 "$(out fixed)" "COM41: a modem answers at 19200 baud"
expect_contains fixed_setting "$(out fixed)" \
    "Baud rate setting:   fixed at 19200 baud (AT+IPR=19200, kept when the modem is switched off)"
expect_not_contains fixed_tries_only_its_rate "$(out fixed)" "At 57600 baud"
expect_contains fixed_advice "$(out fixed)" "vantorhost detect --fix-rate 57600  (sets it and checks the modem answers there)"
expect_contains fixed_options "$(out fixed)" "Use:  --port COM41 --baud 19200 ("
host_english fix57600 detect --ports COM41 --fix-rate 57600
expect_eq fix57600_exit_status "$(rc fix57600)" 0
expect_contains fix57600_search_line "$(out fix57600)" "the first one found is set to AT+IPR=57600 (nothing else is changed)"
expect_eq fix57600_says_what_to_enter "$(last_line fix57600)" \
    "COM41 now answers at 57600 baud, fixed with AT+IPR=57600 (kept when the modem is switched off). Enter in the HMI: port COM41, baud rate 57600 (a 10-message listing holds the HMI 0.23 s at 57600 baud, 1.29 s at 9600)."
writes="$(grep -o '<< AT+IPR=.*\|<< .*&W.*' "$E2E_RUN/fixed.log" | tr '\n' ' ')"
expect_eq fix57600_one_write_alone "$writes" '<< AT+IPR=57600\r '
host_english fixed_now detect --ports COM41
expect_contains fixed_now_at_57600 "$(out fixed_now)" "Baud rate setting:   fixed at 57600 baud (AT+IPR=57600"
expect_contains fixed_now_options "$(out fixed_now)" "Use:  --port COM41 --baud 57600 ("
host_english fix_auto detect --ports COM41 --fix-rate 0
expect_eq fix_auto_exit_status "$(rc fix_auto)" 0
expect_contains fix_auto_sentence "$(out fix_auto)" "COM41 autobauds again (AT+IPR=0)"
host_english auto_again detect --ports COM41 --bauds 9600
expect_contains auto_again_found_at_9600 "$(out auto_again)" "Baud rate setting:   autobauding (AT+IPR=0)"
host_english fix_same detect --ports COM41 --bauds 9600 --fix-rate 0
expect_eq fix_same_exit_status "$(rc fix_same)" 0
expect_eq fix_same_nothing_written "$(last_line fix_same)" "COM41 is set to AT+IPR=0 already: nothing written."
modemsim_stop fixed

# Fixed at 19200 on a line that loses answers above 38400: after AT+IPR=57600
# the modem hears but is not heard, so AT+IPR=19200 is said at 57600 and the
# modem answers at 19200 again.
modemsim_start back 41 --set "ipr 19200" --set "line-limit 38400" --log "$E2E_RUN/back.log" </dev/null
host_english back detect --ports COM41 --fix-rate 57600
expect_eq back_exit_status "$(rc back)" 1
expect_eq back_sentence "$(last_line back)" \
    "COM41 did not answer reliably at 57600 baud after AT+IPR=57600; it is back at AT+IPR=19200. Check the cable for that rate, or keep the rate detect recommends."
host_english back_check detect --ports COM41 --bauds 19200
expect_contains back_check_fixed_19200 "$(out back_check)" "fixed at 19200 baud (AT+IPR=19200"
modemsim_stop back

# The same on a line that carries nothing above 38400 either way: the modem,
# now at 57600, hears neither the old setting nor anything at 19200, so it
# stays at 57600 and the sentence says how to reset it; once the line
# carries 57600, the command it names puts 19200 back.
modemsim_start left 41 --set "ipr 19200" --set "line-limit 38400 both" --control "$E2E_RUN/left.ctl" </dev/null
host_english left detect --ports COM41 --fix-rate 57600
expect_eq left_exit_status "$(rc left)" 1
expect_eq left_sentence "$(last_line left)" \
    "COM41 did not answer reliably at 57600 baud after AT+IPR=57600, and could not be brought back to AT+IPR=19200: it keeps AT+IPR=57600 when switched off. Connect a terminal at 57600 baud and type AT+IPR=19200, or run  vantorhost detect --bauds 57600 --fix-rate 19200  once the line carries that rate."
timeout 5 bash -c 'printf "line-limit 0\n" >"$1"' _ "$E2E_RUN/left.ctl"
host_english left_reset detect --ports COM41 --bauds 57600 --fix-rate 19200
expect_eq left_reset_exit_status "$(rc left_reset)" 0
expect_contains left_reset_back_at_19200 "$(out left_reset)" "COM41 now answers at 19200 baud, fixed with AT+IPR=19200"
modemsim_stop left

# A modem that does not say its rate setting is not written to; rates
# --fix-rate does not set are usage errors.
modemsim_start unknown 41 --set "error IPR" --log "$E2E_RUN/unknown.log" </dev/null
host_english unknown_fix detect --ports COM41 --bauds 9600 --fix-rate 57600
expect_eq unknown_fix_exit_status "$(rc unknown_fix)" 1
expect_contains unknown_fix_setting "$(out unknown_fix)" "Baud rate setting:   no answer to AT+IPR?"
expect_eq unknown_fix_sentence "$(last_line unknown_fix)" \
    "Not written: COM41 does not answer AT+IPR?, so its rate setting is unknown."
expect_not_contains unknown_fix_nothing_written "$E2E_RUN/unknown.log" "AT+IPR="
modemsim_stop unknown
for bad in 115200 14400 fast; do
    host_english "bad_fix_$bad" detect --ports COM41 --fix-rate "$bad"
    expect_eq "bad_fix_${bad}_exit_status" "$(rc "bad_fix_$bad")" 2
done

# --- no modem: a silent port, then no port at all -----------------------------
modemsim_start silent 42 --silent </dev/null
host_english silent detect --ports COM42-COM44 --bauds 9600,19200
expect_eq silent_exit_status "$(rc silent)" 1
expect_contains silent_port_line "$(out silent)" "COM42: no answer to AT at any baud rate"
expect_eq silent_sentence "$(last_line silent)" \
    "No modem answered on COM42-COM44 at 9600, 19200 baud. Check the modem's power, the cable and the port."
modemsim_stop silent

# Links that other suites left in a reused prefix would make these ports exist.
rm -f "$WINEPREFIX/dosdevices/com43" "$WINEPREFIX/dosdevices/com44"
host no_port detect --ports COM43-COM44
expect_eq no_port_exit_status "$(rc no_port)" 1
expect_contains no_port_line "$(out no_port)" "本机上不存在端口 COM43-COM44 中的任何一个。"
expect_contains no_port_sentence "$(out no_port)" "在 COM43-COM44（波特率 9600, 19200, 38400, 57600, 4800, 2400, 1200, 115200）上没有调制解调器应答。"

host bad_ports detect --ports COM0-COM3
expect_eq bad_ports_exit_status "$(rc bad_ports)" 2

# --- unregister ---------------------------------------------------------------
CLSID='{515F9096-5B37-4924-9429-55E63A6DFFA5}'
PROGID='Vantor.VantorPro'
# reg_state KEY [VALUE]: 0 when the key (or its named value) exists in HKCR,
# 1 when it does not. reg.exe says 1 for "not found"; any other status means
# it gave no answer (it did not start, or stopped), so it is asked again, and
# a status that stays is returned as it is.
reg_state() {
    local args=(reg query "HKCR\\$1") rc attempt
    [[ -n "${2:-}" ]] && args+=(/v "$2")
    for attempt in 1 2 3; do
        rc=0
        "$VANTOR_WINE" "${args[@]}" >/dev/null 2>&1 || rc=$?
        ((rc == 0 || rc == 1)) && break
    done
    return "$rc"
}
# The five keys registration writes, as "1" (present), "0" (absent) or, when
# reg.exe never answered, "(status)" each.
five_keys() {
    local key flags="" rc
    for key in "$PROGID" "$PROGID\\CLSID" "CLSID\\$CLSID" "CLSID\\$CLSID\\ProgID" "CLSID\\$CLSID\\InProcServer32"; do
        rc=0
        reg_state "$key" || rc=$?
        case $rc in
            0) flags+=1 ;;
            1) flags+=0 ;;
            *) flags+="($rc)" ;;
        esac
    done
    printf '%s' "$flags"
}

host register1 --register check AT
expect_eq registered_five_keys "$(five_keys)" 11111
host unregister1 unregister
expect_eq unregister_exit_status "$(rc unregister1)" 0
expect_contains unregister_reports "$(out unregister1)" "unregister: 完成"
expect_eq unregister_removes_all_five "$(five_keys)" 00000
host unregister_again unregister
expect_eq unregister_again_exit_status "$(rc unregister_again)" 0
expect_contains unregister_again_nothing "$(out unregister_again)" "Vantor 未注册；无需删除"

# Another program's entry under the class key stays, and so does the key.
host register2 --register check AT
"$VANTOR_WINE" reg add "HKCR\\CLSID\\$CLSID" /v AppID /d '{00000000-0000-0000-0000-000000000001}' /f >/dev/null 2>&1
host unregister2 unregister
expect_eq unregister_foreign_exit_status "$(rc unregister2)" 0
expect_eq unregister_keeps_foreign_entry "$(five_keys)" 00100
if reg_state "CLSID\\$CLSID" AppID; then case_pass unregister_foreign_value_kept; else case_fail unregister_foreign_value_kept "AppID gone"; fi
"$VANTOR_WINE" reg delete "HKCR\\CLSID\\$CLSID" /f >/dev/null 2>&1

# Registered for another copy of the DLL: nothing is removed.
host register3 --register check AT
"$VANTOR_WINE" reg add "HKCR\\CLSID\\$CLSID\\InProcServer32" /ve /d 'C:\Program Files\Other\Vantor.dll' /f >/dev/null 2>&1
host unregister3 unregister
expect_eq unregister_other_dll_exit_status "$(rc unregister3)" 1
expect_contains unregister_other_dll_names_it "$(out unregister3)" "该类注册的是 C:\\Program Files\\Other\\Vantor.dll"
expect_eq unregister_other_dll_keeps_all "$(five_keys)" 11111
# Leave the prefix registered for this build, as the other suites find it.
host register4 --register check AT

# --- help and version ---------------------------------------------------------
host help --help
expect_eq help_exit_status "$(rc help)" 0
missing=""
for command in check read write send inbox delete poll linktest sleep echo stats detect unregister run session; do
    grep -qE "^ +$command( |$)|vantorhost \[(options|选项)\] $command|vantorhost $command|\| $command" "$(out help)" ||
        missing+=" $command"
done
expect_eq help_lists_every_command "$missing" ""

version="$(sed -n 's/^project(Vantor VERSION \([0-9.]*\).*/\1/p' "$VANTOR_ROOT/CMakeLists.txt")"
host version --version
expect_eq version_exit_status "$(rc version)" 0
expect_contains version_of_host "$(out version)" "vantorhost $version"
expect_contains version_of_dll "$(out version)" "同一目录下的 Vantor.dll：$version"

write_results "$XML" commissioning
