#!/usr/bin/env bash
# vantorhost's command line, one row per mistake a user makes: the message
# the tool gives (in English under code page 1252, in Chinese under 936) and
# its exit status. Every message, usage and session line has both languages;
# the module's own texts (GBK) read right in either code page, and output to a
# pipe is UTF-8. A number written with separators goes out as digits, a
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
# 49 none, 50 and 51 ready modems holding the demo inbox (one a language).
modemsim_start ready 45 --sent "$E2E_RUN/ready.sent" </dev/null
modemsim_start silent 46 --silent </dev/null
modemsim_start textmode 47 --sent "$E2E_RUN/textmode.sent" </dev/null
modemsim_start refusing 48 --set "cms 500 CMGS" </dev/null
modemsim_start inbox_en 50 --inbox "$HERE/data/demo_inbox.txt" </dev/null
modemsim_start inbox_zh 51 --inbox "$HERE/data/demo_inbox.txt" </dev/null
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
row separators_removed_in_line_zh zh 0 'write Tele "01012345678": 成功' -- \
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

# --- both languages: usage, session lines, errors ---------------------------------
row usage_en en 0 "exit status: 0 done; 1 a command failed; 2 a usage error" -- --help
row usage_zh zh 0 "用法：vantorhost [选项] 命令 [参数...]" -- --help
expect_contains usage_zh_exit_status "$(out usage_zh)" "退出状态：0 完成；1 有命令失败；2 用法错误"
expect_not_contains usage_zh_no_english "$(out usage_zh)" "exit status"
# Session lines keep one layout (command, ": ", result, a note in parentheses)
# and change their words.
row session_read_en en 0 "read CMGF: 0  (quality 192, " -- --port COM45 read CMGF
row session_read_zh zh 0 "read CMGF: 0  (品质 192, " -- --port COM45 read CMGF
row session_write_zh zh 0 "write ReSTime 1: 成功" -- --port COM45 write ReSTime 1
row session_failed_zh zh 1 "write SEND 1: 失败 (结果 0)" -- --port COM48 --timeout 1000 send 10086 refused
expect_contains session_sreturn_zh "$(out session_failed_zh)" "read SReturn: 2  (所有尝试均失败)"
row session_linktest_en en 1 "linktest: no answer" -- --port COM46 --timeout 500 linktest
row session_linktest_zh zh 1 "linktest: 没有应答" -- --port COM46 --timeout 500 linktest
row value_not_number_en en 1 "write ReSTime: 'x' is not a number" -- --port COM45 write ReSTime x
row value_not_number_zh zh 1 "write ReSTime: “x”不是数字" -- --port COM45 write ReSTime x
row detect_bad_argument_en en 2 "vantorhost detect: unknown argument --frob" -- detect --ports COM49 --frob
row detect_bad_argument_zh zh 2 "vantorhost detect：未知参数 --frob" -- detect --ports COM49 --frob
row journal_two_switches_zh zh 2 "--folder、--off 和 --on 只能给出其中一个" -- journal --off --on
row version_zh zh 0 "同一目录下的 Vantor.dll：" -- --version

# --- the module's texts: GBK, decoded as such in any code page --------------------
# The register error text and the listing's header (年, 月, 日, 来自, 的消息)
# are GBK bytes of the module whatever the machine's code page; under 1252
# they used to come out as "¼Ä´æÆ÷..." and "<1>26Äê12ÔÂ09ÈÕ".
row gbk_error_text_en en 1 "check cmgf: invalid: 寄存器名字错误!" -- check cmgf
expect_contains gbk_error_text_second_line_en "$(out gbk_error_text_en)" "    请查阅README文档或帮助文档!"
row gbk_error_text_zh zh 1 "check cmgf: 无效：寄存器名字错误!" -- check cmgf
row gbk_listing_en en 0 "MsgNew1: <2>26年12月09日09:05:42来自:8613912345678的消息" -- --port COM50 inbox --new
expect_contains gbk_listing_count_en "$(out gbk_listing_en)" "inbox (unread): 5 message(s)"
row gbk_listing_zh zh 0 "MsgNew1: <2>26年12月09日09:05:42来自:8613912345678的消息" -- --port COM51 inbox --new
expect_contains gbk_listing_chinese_body_zh "$(out gbk_listing_zh)" "MsgNec1: 你好，世界！今晚七点见。"
expect_contains gbk_listing_count_zh "$(out gbk_listing_zh)" "inbox (未读): 5 条短信"
# Output to a pipe or file is UTF-8 without a byte order mark in both code
# pages: strict decoding must succeed, and the texts must be there as UTF-8.
for name in gbk_error_text_en gbk_listing_en gbk_listing_zh usage_zh; do
    if /usr/bin/python3 - "$(out "$name")" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
text = data.decode("utf-8")  # raises on anything that is not UTF-8
sys.exit(0 if not data.startswith(b"\xef\xbb\xbf") and ("寄存器" in text or "年" in text or "用法" in text) else 1)
PY
    then case_pass "${name}_pipe_is_utf8"; else case_fail "${name}_pipe_is_utf8" "not UTF-8, or a BOM, or no Chinese text"; fi
done

write_results "$XML" host_cli
