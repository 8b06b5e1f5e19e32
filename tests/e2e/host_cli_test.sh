#!/usr/bin/env bash
# vantorhost's command line, one row per mistake a user makes: the message
# the tool gives (in English under code page 1252, in Chinese under 936) and
# its exit status. A number written with separators goes out as digits, a
# quoted number is never split, and a refused command writes nothing to the
# modem (modemsim's record of what it accepted stays empty). Failed sends and
# reads say why, in one line after the result.
#
#   tests/e2e/host_cli_test.sh [RESULTS_XML]
#
# scripts/test calls it with the Wine environment exported and both build
# trees built; run by hand it sets up the Wine environment itself.
set -uo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
VANTOR_ROOT="${VANTOR_ROOT:-$(cd "$HERE/../.." && pwd)}"
# shellcheck source=host_lib.sh
source "$HERE/host_lib.sh"

XML="${1:-$VANTOR_ROOT/build/results/e2e_host_cli_test.xml}"
mkdir -p "$VANTOR_ROOT/build"
E2E_RUN="$(mktemp -d "$VANTOR_ROOT/build/e2e-host-cli.XXXXXX")"

cleanup() {
    modemsim_stop_all
    e2e_wine_down
}
trap cleanup EXIT

e2e_require_builds "$XML" host_cli
e2e_wine_up

# Ports: 45 a ready modem (its accepted messages in ready.sent), 46 a silent
# one, 47 one for text mode, 48 one whose network refuses every message,
# 49 none.
modemsim_start ready 45 --sent "$E2E_RUN/ready.sent" </dev/null
modemsim_start silent 46 --silent </dev/null
modemsim_start textmode 47 --sent "$E2E_RUN/textmode.sent" </dev/null
modemsim_start refusing 48 --set "cms 500 CMGS" </dev/null
rm -f "$WINEPREFIX/dosdevices/com49"

sent_count() { if [[ -f "$E2E_RUN/$1.sent" ]]; then grep -c . "$E2E_RUN/$1.sent"; else echo 0; fi; }
# The n-th message modemsim recorded, decoded by python3-gammu.
sent() { /usr/bin/python3 "$HERE/sent_record.py" "$E2E_RUN/$1.sent" "$2"; }

# row NAME LANGUAGE EXIT TEXT [INPUT] -- ARGS... : vantorhost ARGS in the
# language's code page (en: 1252, zh: 936); its exit status must be EXIT and
# a line of its output must hold TEXT. INPUT, when given, is the session's
# standard input (one command a line, UTF-8).
row() {
    local name="$1" language="$2" want_rc="$3" text="$4" input=""
    shift 4
    if [[ "$1" != "--" ]]; then
        input="$1"
        shift
    fi
    shift
    local locale=zh_CN.UTF-8
    [[ $language == en ]] && locale=en_US.UTF-8
    LC_ALL=$locale host_run "$name" 240 "$@" < <(printf '%b' "$input")
    local got
    got="$(rc "$name")"
    if [[ "$got" != "$want_rc" ]]; then
        case_fail "$name" "exit status $got, expected $want_rc"
    elif ! grep -qF -- "$text" "$(out "$name")"; then
        case_fail "$name" "no line with '$text'"
    else
        case_pass "$name"
    fi
}

LONG_TEXT="$(printf 'a%.0s' $(seq 161))"

# --- the recipient: as written, or refused before anything is written --------
row refused_empty_number_en en 2 "send: no number: give the recipient's number" -- --port COM45 send "" hello
row refused_empty_number_zh zh 2 "发送：没有号码" -- --port COM45 send "" hello
row refused_letter_en en 2 "the number holds a letter (O)" -- --port COM45 send 1391234O678 hello
row refused_letter_zh zh 2 "号码中有字母（O）" -- --port COM45 send 1391234O678 hello
row refused_symbol_en en 2 "the number holds '#', which is not a digit" -- --port COM45 send "139#1234" hi
row refused_inner_plus_zh zh 2 "号码中间有“+”" -- --port COM45 send "86+139" hi
row refused_too_long_en en 2 "has 16 characters; the driver keeps 14" -- --port COM45 send "+86 139 1234 5678 90" hi
row refused_empty_text_en en 2 "send: the text is empty: an empty message is never sent" -- --port COM45 send 10086 ""
row refused_empty_text_zh zh 2 "短信内容为空" -- --port COM45 send 10086
# In a line of run, spaces separate words: an unquoted number written with
# spaces leaves only its country code, which is refused.
row refused_split_number_en en 2 "the number +86 is too short for an international number" -- \
    --port COM45 run "send +86 139 1234 5678 hello"
row refused_split_number_zh zh 2 "号码 +86 作为国际号码太短" -- --port COM45 run "send +86 139 1234 5678 hello"
expect_eq refused_numbers_write_nothing "$(sent_count ready)" 0

row quoted_number_sent_en en 0 'write Tele "+8613912345678": ok' -- --port COM45 send "+86 139 1234 5678" hello there
expect_eq quoted_number_not_split "$(sent ready 0)" "pdu|+8613912345678|ucs2|hello there"
row separators_removed_in_line_zh zh 0 'write Tele "01012345678": ok' -- \
    --port COM45 run "send \"(010) 1234-5678\" line form"
expect_eq separators_sent_as_digits "$(sent ready 1)" "pdu|01012345678|ucs2|line form"
row dotted_number_in_session_en en 0 'write Tele "13912345678": ok' 'send 139.1234.5678 from a session\n' -- \
    --port COM45 session
expect_eq session_number_sent_as_digits "$(sent ready 2)" "pdu|13912345678|ucs2|from a session"

# --- the port ------------------------------------------------------------------
row no_port_en en 2 "no --port: name the modem's port" -- send 10086 hello
row no_port_zh zh 2 "缺少 --port" -- read AT
row port_missing_en en 3 "COM49 does not exist on this computer" -- --port COM49 read AT
row port_missing_zh zh 3 "本机上不存在端口 COM49" -- --port COM49 read AT
row port_too_fast_en en 3 "the driver opens the port at 57600 baud at most, not 115200" -- \
    --port COM45 --baud 115200 read AT
row port_too_fast_zh zh 3 "驱动程序打开串口最高 57600 波特，不能用 115200" -- --port COM45 --baud 115200 read AT
row option_with_equals en 0 "read AT: 1" -- --port=COM45 --baud=9600 read AT

# --- the reason for a failure --------------------------------------------------
row silent_link_test_en en 1 "reason: the modem did not answer: check the port and rate with vantorhost detect" -- \
    --port COM46 --timeout 500 read AT
row silent_link_test_zh zh 1 "原因：调制解调器没有应答：请用 vantorhost detect 检查端口和波特率" -- \
    --port COM46 --timeout 500 read AT
row silent_send_en en 1 "reason: the modem did not answer" -- --port COM46 --timeout 500 send 10086 nobody
# Text mode: the host writes CMGF 1 first (the driver keeps the host's format).
row text_mode_chinese_zh zh 1 "原因：文本模式无法发送“测”：请写 CMGF 0" 'write CMGF 1\nsend 10086 测试\n' -- \
    --port COM47 session
# Code page 1252 has no Chinese: a letter it has and the GSM alphabet lacks.
row text_mode_letter_en en 1 "reason: text mode cannot carry œ: write CMGF 0" 'write CMGF 1\nsend 10086 œuvre\n' -- \
    --port COM47 session
row text_mode_161_en en 1 "text mode sends one message of at most 160 characters, this text has 161" -- \
    --port COM47 run "write CMGF 1" "send 10086 $LONG_TEXT"
row text_mode_161_zh zh 1 "文本模式一条短信最多 160 个字符，本短信有 161 个" -- \
    --port COM47 run "write CMGF 1" "send 10086 $LONG_TEXT"
expect_eq text_mode_refusals_write_nothing "$(sent_count textmode)" 0
expect_contains nothing_attempted_said "$(out text_mode_161_en)" "read SReturn: 2  (not sent: no attempt went out)"
row network_refuses_en en 1 "reason: the modem refused the message (+CMS ERROR: 500, unknown error)" -- \
    --port COM48 --timeout 1000 send 10086 refused
row network_refuses_zh zh 1 "原因：调制解调器拒绝发送（+CMS ERROR: 500" -- --port COM48 --timeout 1000 send 10086 refused
row invalid_register_en en 1 "reason: 'cmgf' is not a register of the module" -- --port COM45 read cmgf
row invalid_register_zh zh 1 "原因：“cmgf”不是模块的寄存器" -- --port COM45 read cmgf
row read_only_register_en en 1 "reason: AT cannot be written: it is read-only" -- --port COM45 write AT 1
row skipped_after_failure_en en 1 "skipped after the failure (--keep-going runs them):" -- \
    --port COM46 --timeout 500 run "read AT" "inbox --new" "delete 1"
expect_contains skipped_lists_each "$(out skipped_after_failure_en)" "  delete 1"
row skipped_in_session_zh zh 1 "因上一条命令失败而跳过" 'read AT\n# a comment\ninbox --new\n' -- \
    --port COM46 --timeout 500 session
expect_contains skipped_in_session_lists "$(out skipped_in_session_zh)" "  inbox --new"

# --- help and usage errors ----------------------------------------------------------
row send_help_en en 0 "vantorhost [options] send NUMBER TEXT" -- --port COM45 send --help
row send_help_zh zh 0 "号码是一个参数" -- --port COM45 send -h
expect_eq help_sends_nothing "$(sent_count ready)" 3
row read_help_en en 0 "vantorhost [options] read REGISTER" -- read --help
row short_help en 0 "usage: vantorhost [options] COMMAND" -- -h
row journal_help_en en 0 "--export csv|json" -- journal --help
for option in --days --undelivered --folder --off --on --keep-days --keep-mb --keep-day-mb --delivery-reports; do
    grep -qF -- "$option" "$(out journal_help_en)" || case_fail "journal_help_lists_${option#--}" "no $option"
done
row near_miss_en en 2 "unknown command 'sned'; did you mean 'send'?" -- --port COM45 sned 10086 hi
row near_miss_zh zh 2 "未知命令“sned”；是否要输入“send”？" -- --port COM45 sned 10086 hi
row near_miss_option_en en 2 "unknown option --prot; did you mean --port?" -- --prot COM45 read AT
row bad_value_zh zh 2 "--baud 的值应为波特率" -- --port COM45 --baud fast read AT
row usage_error_is_short en 2 "vantorhost --help lists the commands and options" -- --frobnicate
lines=$(grep -c . "$(out usage_error_is_short)")
expect_eq usage_error_two_lines "$lines" 2
row session_unknown_command_en en 2 "unknown command 'inbx'; did you mean 'inbox'?" 'inbx\n' -- --port COM45 session
row run_bad_line_names_it_en en 2 '(in "delete x")' -- --port COM45 run "read AT" "delete x"

write_results "$XML" host_cli
