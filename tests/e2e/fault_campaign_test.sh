#!/usr/bin/env bash
# Fault campaign: vantorhost.exe (under Wine) drives Vantor.dll against
# modemsim while modemsim misbehaves. Every scenario checks four things:
#   - the result the host sees (the command's result, SReturn, the value);
#   - outcomes after the fault: a read of AT gives 1, the failed command works
#     again, a message that then arrives at the modem is in the next unread
#     listing, and a send then goes out (the ledger checks: once);
#   - the modem's own record of what it accepted (--sent): every send the
#     host saw as SReturn 1 reached the modem exactly once, every SReturn 2
#     reached it never, except where a scenario says why (a message whose
#     outcome is unknown: no result within the send-result limit);
#   - the modem's record of what it received (--received): every message that
#     entered its store shows in a listing of the session (nothing lost), and
#     every listed entry is one of them, whole (nothing forged). The ledger
#     ends each session with an unread and a read listing.
# The sessions run in a Chinese console (code page 936, as on the shipped
# machines), so the results are matched in its words: 成功 (ok), 失败
# (FAILED), "inbox (未读): N 条短信", "linktest: 没有应答", "poll N: 链路 1".
# Faults are switched on and off between two commands of one open port
# through modemsim's control FIFO. Reply time-out 1000 ms throughout, so a
# failing exchange costs about a second.
#
#   tests/e2e/fault_campaign_test.sh [RESULTS_XML]
set -uo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
VANTOR_ROOT="${VANTOR_ROOT:-$(cd "$HERE/../.." && pwd)}"
# shellcheck source=host_lib.sh
source "$HERE/host_lib.sh"
# shellcheck source=fault_lib.sh
source "$HERE/fault_lib.sh"

XML="${1:-$VANTOR_ROOT/build/results/e2e_fault_campaign_test.xml}"
INBOX="$HERE/data/demo_inbox.txt"
TIMEOUT_MS=1000
mkdir -p "$VANTOR_ROOT/build"
FAULT_RUN="$(mktemp -d "$VANTOR_ROOT/build/e2e-fault-campaign.XXXXXX")"

cleanup() {
    fault_cleanup
    e2e_wine_down
}
trap cleanup EXIT

e2e_require_builds "$XML" fault_campaign
e2e_wine_up

S=""          # the scenario whose modemsim and session are running
FRESH=0       # messages delivered by proven in this scenario
SESSION_ARGS=()  # further vantorhost options for the next scenario's session

# pdu NUMBER TEXT : an SMS-DELIVER PDU (TEXT may hold \r and \n).
pdu() { /usr/bin/python3 "$HERE/deliver_pdu.py" "$1" "$2"; }

# scenario NAME COM MODEMSIM_ARGS... : fresh modemsim and a session on it.
scenario() {
    # FAULT_SCENARIOS="a b" runs only those scenarios.
    [[ -z "${FAULT_SCENARIOS:-}" || " $FAULT_SCENARIOS " == *" $1 "* ]] || return 1
    S="$1"
    local com="$2"
    shift 2
    FRESH=0
    echo "=== $S"
    fault_sim_start "$S" "$com" "$@" || { case_fail "$S.setup" "modemsim did not start"; return 1; }
    fault_session_start "$S" "$com" --timeout "$TIMEOUT_MS" --time "${SESSION_ARGS[@]}"
    SESSION_ARGS=()
}

# run COMMAND : one command, its output shown indented.
run() {
    fault_do "$S" "$1" 90 || true
    sed 's/^/    | /' "$FAULT_RUN/$S.last"
}

# read_total : how many messages the modem holds as read, in a session without
# deletes: the distinct entries unread listings have shown (an unread PDU
# listing without entries shows the previous ones again).
read_total() {
    sed -nE 's/^  MsgNew[0-9]+: //p' "$FAULT_RUN/$S.out" | sort -u | wc -l
}

# expect CASE COMMAND REGEX : COMMAND's output has a line matching REGEX.
expect() {
    local case="$1" command="$2" re="$3"
    run "$command"
    if grep -qE -- "$re" "$FAULT_RUN/$S.last"; then
        case_pass "$S.$case"
    else
        case_fail "$S.$case" "'$command' gave: $(tr '\n' '|' <"$FAULT_RUN/$S.last")"
    fi
}

# seen CASE REGEX : the last command's output has a line matching REGEX.
seen() {
    if grep -qE -- "$2" "$FAULT_RUN/$S.last"; then
        case_pass "$S.$1"
    else
        case_fail "$S.$1" "no line matching '$2': $(tr '\n' '|' <"$FAULT_RUN/$S.last")"
    fi
}

# listed CASE BODY : the last command's output lists an entry whose body is
# exactly BODY (in vantorhost's one-line form, \r and \n for line breaks).
listed() {
    if WANT="$2" awk '/^  Msg(Nec|Inf)[0-9]+: / {
            if (substr($0, index($0, ": ") + 2) == ENVIRON["WANT"]) found = 1 } END { exit !found }' \
        "$FAULT_RUN/$S.last"; then
        case_pass "$S.$1"
    else
        case_fail "$S.$1" "no entry '$2': $(tr '\n' '|' <"$FAULT_RUN/$S.last")"
    fi
}

# within CASE MS : the last command returned within MS ms (its "[N ms]").
within() {
    local took
    took="$(grep -oE '\[[0-9]+ ms\]' "$FAULT_RUN/$S.last" | tail -n 1 | tr -dc '0-9')"
    echo "    took ${took:-?} ms (bound $2 ms)"
    if [[ -n "$took" ]] && ((took <= $2)); then
        case_pass "$S.$1"
    else
        case_fail "$S.$1" "took ${took:-?} ms, bound $2 ms"
    fi
}

# proven CASE [nosend] : outcomes, not only the link test: a message that
# arrives at the modem now is in the next unread listing, and a send goes out
# (the ledger checks that it reached the modem once).
proven() {
    local case="$1"
    ((FRESH += 1))
    local body="fresh ${S//_/ } $FRESH" message
    if ! message="$(pdu +8613900000002 "$body")"; then
        case_fail "$S.$case.new_message_listed" "no PDU for '$body'"
        return
    fi
    ctl "deliver unread $message"
    run "inbox --new"
    listed "$case.new_message_listed" "$body"
    [[ "${2:-}" == nosend ]] && return
    local sent="$S sent after $case"
    expect "$case.send_goes_out" "send 10086 $sent" '^read SReturn: 1 '
}

# recovered CASE COMMAND REGEX [nosend] : the link test passes again, COMMAND
# works, and the outcomes are proven (nosend: while a send fault is still on).
recovered() {
    local case="$1" command="$2" re="$3" nosend="${4:-}"
    run "read AT"
    if ! grep -qE '^read AT: 1 ' "$FAULT_RUN/$S.last"; then
        case_fail "$S.$case" "link test after the fault: $(tr '\n' '|' <"$FAULT_RUN/$S.last")"
        return
    fi
    expect "$case" "$command" "$re"
    # A send as COMMAND already shows that sends go out.
    if [[ "$command" == send\ * || -n "$nosend" ]]; then proven "$case" nosend; else proven "$case"; fi
}

ctl() { fault_ctl "$S" "$1"; }

# ledger [TEXT=COUNT...] : every SReturn 1 of the session reached the modem
# exactly once and every SReturn 2 never; TEXT=COUNT names a send whose
# outcome is explained otherwise and the count the modem must show for it.
# After a closing unread and read listing, every message the modem received
# was listed and every listed entry is one the modem received.
ledger() {
    run "inbox --new"
    run "inbox --old"
    fault_session_end "$S"
    fault_sim_stop "$S"
    declare -A allowed=()
    local arg
    for arg in "$@"; do allowed[${arg%=*}]=${arg##*=}; done
    local problems="" text sreturn received lines=0
    while IFS=$'\t' read -r text sreturn received; do
        ((lines += 1))
        case "$text" in
            LISTINGS) echo "    ledger: $sreturn listings, ${received//$'\t'/ }" ;;
            LOST | FORGED) echo "    ledger: $text $sreturn $received" ;;
            *) echo "    ledger: $text -> SReturn $sreturn, received $received" ;;
        esac
        if [[ "$text" == UNASKED ]]; then
            problems+="modem received '$sreturn' unasked; "
        elif [[ "$text" == LOST ]]; then
            problems+="received by the modem, never listed: $sreturn $received; "
        elif [[ "$text" == FORGED ]]; then
            problems+="listed, never received: $sreturn / $received; "
        elif [[ "$text" == LISTINGS ]]; then
            :
        elif [[ -n "${allowed[$text]:-}" ]]; then
            [[ "$received" == "${allowed[$text]}" ]] ||
                problems+="'$text': received $received, expected ${allowed[$text]}; "
        elif [[ "$sreturn" == 1 && "$received" != 1 ]] || [[ "$sreturn" != 1 && "$received" != 0 ]]; then
            problems+="'$text': SReturn $sreturn but received $received; "
        fi
    done < <(/usr/bin/python3 "$HERE/fault_ledger.py" "$FAULT_RUN/$S.out" "$FAULT_RUN/$S.sent" \
        "$FAULT_RUN/$S.received")
    if [[ -n "$problems" ]]; then
        case_fail "$S.ledger" "$problems"
    else
        case_pass "$S.ledger"
    fi
}

# --- the modem answers ERROR / +CMS ERROR to each command the driver sends ---
# Per row: the control line (once), the command, what the host must see, the
# command that must work once the fault has passed, and what it shows (@READ@:
# the number of messages the modem holds as read by then).
# Sends use one attempt (ReSTime 0) and a body of their own.
ERROR_ROWS=(
    "AT_error|error AT 1|read AT|^read AT: 0 |read AT|^read AT: 1 "
    "AT_cms|cms 500 AT 1|read AT|^read AT: 0 |read AT|^read AT: 1 "
    "CMGF_read_error|error CMGF 1|read CMGF|^read CMGF: 失败|read CMGF|^read CMGF: 0 "
    "CMGF_write_cms|cms 500 CMGF 1|write CMGF 0|^write CMGF 0: 失败|write CMGF 0|^write CMGF 0: 成功"
    "CSCA_error|error CSCA 1|read CSCA|^read CSCA: 失败|read CSCA|^read CSCA: \"\\+8613800100500\""
    "CSCA_cms|cms 500 CSCA 1|read CSCA|^read CSCA: 失败|read CSCA|^read CSCA: \"\\+8613800100500\""
    "CMGD_error|error CMGD 1|delete 30|^write CMGD 30: 失败|delete 30|^write CMGD 30: 成功"
    "CMGD_cms|cms 321 CMGD 1|delete 29|^write CMGD 29: 失败|delete 29|^write CMGD 29: 成功"
    "CMGL_unread_error|error CMGL 1|inbox --new|^write NEW 1: 失败|inbox --new|^write NEW 1: 成功"
    "CMGL_read_cms|cms 500 CMGL 1|inbox --old|^write OLD 1: 失败|inbox --old|^inbox \\(已读\\): @READ@ 条短信"
    "CMGS_error|error CMGS 1|send 10086 fc cmgs error|^read SReturn: 2 |send 10086 fc cmgs error retried|^read SReturn: 1 "
    "CMGS_cms|cms 500 CMGS 1|send 10086 fc cmgs cms|^read SReturn: 2 |send 10086 fc cmgs cms retried|^read SReturn: 1 "
    "CMGS_prompt_refused|fail-prompt 500 1|send 10086 fc prompt refused|^read SReturn: 2 |send 10086 fc prompt refused retried|^read SReturn: 1 "
)
if scenario errors 71 --inbox "$INBOX"; then
    for row in "${ERROR_ROWS[@]}"; do
        IFS='|' read -r name control command want again want_again <<<"$row"
        ctl "$control"
        expect "$name.result" "$command" "$want"
        # Sends after these faults: the CMGS rows' own and the 512 row's
        # (one send takes 1.7 s; the rows share them).
        recovered "$name.recovered" "$again" "${want_again//@READ@/$(read_total)}" nosend
    done
    # A +CMS ERROR: 512 (a clash with an incoming message) on the first of
    # two attempts: the retry goes out, once.
    run "write ReSTime 2"
    ctl "cms 512 CMGS 1"
    expect CMGS_512_retried.result "send 10086 fc retried after 512" '^read SReturn: 1 '
    ledger
fi

# --- silence: no echo, no answer ---
if scenario silence 72 --inbox "$INBOX"; then
    ctl "silence on"
    expect read_CMGF.result "read CMGF" '^read CMGF: 失败'
    expect read_AT.result "read AT" '^read AT: 0 '
    expect linktest.result "linktest" '^linktest: 没有应答'
    expect send.result "send 10086 fc silence" '^read SReturn: 2 '
    ctl "silence off"
    recovered send.recovered "send 10086 fc silence over" '^read SReturn: 1 '
    expect CMGF.recovered "read CMGF" '^read CMGF: 0 '
    ledger
fi

# --- noise on the line: garbage, floods, trickled and split answers ---
if scenario noise 73 --inbox "$INBOX"; then
    # Unsolicited lines and bytes >= 0x80 in front of every answer.
    ctl 'garbage \r\n^SYSSTART\r\nRING\r\n\xFF\xFE\x81+CMTI: "SM",9\r\n'
    expect garbage.read_AT "read AT" '^read AT: 1 '
    expect garbage.read_CSCA "read CSCA" '^read CSCA: "\+8613800100500"'
    expect garbage.list "inbox --new" '^inbox \(未读\): 5 条短信'
    expect garbage.send "send 10086 fc garbage" '^read SReturn: 1 '
    # A zero byte in front of the answer hides the OK behind it: the
    # exchange cannot complete, which is the documented result.
    ctl 'garbage \x00RING\r\n'
    expect garbage_nul.result "read AT" '^read AT: 0 '
    ctl 'garbage off'
    recovered garbage_nul.recovered "read CSCA" '^read CSCA: "\+8613800100500"'

    # 9000 junk bytes instead of an answer: the exchange stops at the
    # 8191-byte limit at once; the rest drains into the next answer.
    ctl "flood 9000"
    expect flood.read_CMGF "read CMGF" '^read CMGF: 失败'
    recovered flood.recovered "read CMGF" '^read CMGF: 0 '
    ctl "flood 9000"
    expect flood_listing.result "inbox --old" '^write OLD 1: 失败'
    recovered flood_listing.recovered "inbox --old" "^inbox \\(已读\\): $(read_total) 条短信"
    # 9000 junk bytes that arrive before a command are discarded before it
    # goes out: the command gets its own answer.
    ctl "flood-now 9000"
    sleep 0.5
    expect flood_unsolicited.result "read AT" '^read AT: 1 '
    recovered flood_unsolicited.recovered "read CMGF" '^read CMGF: 0 '

    # One byte every 5 ms: every deadline is restarted by every byte.
    ctl "trickle 5"
    expect trickle.read_AT "read AT" '^read AT: 1 '
    expect trickle.read_CSCA "read CSCA" '^read CSCA: "\+8613800100500"'
    expect trickle.send "send 10086 fc trickle" '^read SReturn: 1 '
    expect trickle.list "inbox --old" "^inbox \\(已读\\): $(read_total) 条短信"
    ctl "trickle 0"
    # Answers cut into 1..8-byte pieces 20 ms apart: OK, the prompt and
    # +CMGS split across reads.
    ctl "chunks 1,2,3,4,5,6,7,8 20"
    expect chunks.read_CSCA "read CSCA" '^read CSCA: "\+8613800100500"'
    expect chunks.send "send 10086 fc chunks" '^read SReturn: 1 '
    expect chunks.list "inbox --old" "^inbox \\(已读\\): $(read_total) 条短信"
    ctl "chunks off"
    ledger
fi

# --- hang-up in the middle of a poll loop, line back 3 s later ---
# Once the old handle is dead every link test fails; the fifth reopens the
# port (too early the first time: the line is still gone), the next six
# reads are skipped, and the cycle repeats until a reopen finds the new pty.
if scenario hangup 74 --inbox "$INBOX"; then
    run "poll --count 2 --interval 100"
    (sleep 1 && fault_ctl hangup "hangup 3000") &
    hangup_pid=$!
    run "poll --count 30 --interval 200"
    wait "$hangup_pid"
    rounds="$(sed -nE 's/^poll [0-9]+: 链路 ([01])$/\1/p; s/^poll [0-9]+: 跳过链路测试.*/s/p' \
        "$FAULT_RUN/$S.last" | tr -d '\n')"
    echo "    rounds: $rounds (1 link up, 0 link down, s skipped)"
    if [[ "$rounds" =~ ^1+(00000ssssss)+1+$ ]]; then
        case_pass "$S.poll_reconnects"
    else
        case_fail "$S.poll_reconnects" "rounds $rounds"
    fi
    if grep -q 'line back on' "$FAULT_RUN/$S.simlog"; then
        case_pass "$S.line_came_back"
    else
        case_fail "$S.line_came_back" "modemsim never reopened its pty"
    fi
    recovered polling_resumed "inbox --old" "^inbox \\(已读\\): $(read_total) 条短信"
    ledger
fi

# --- the send dialogue: silence after the prompt, bare OK, late +CMGS ---
if scenario sending 75; then
    run "write ReSTime 2"
    ctl "prompt-silence on"
    expect prompt_silence.result "send 10086 fc prompt silence" '^read SReturn: 2 '
    ctl "prompt-silence off"
    recovered prompt_silence.recovered "send 10086 fc prompt silence over" '^read SReturn: 1 '

    ctl "bare-ok on"
    expect bare_ok.result "send 10086 fc bare ok" '^read SReturn: 2 '
    ctl "bare-ok off"
    recovered bare_ok.recovered "send 10086 fc bare ok over" '^read SReturn: 1 '

    # +CMGS 0.8 s, 3 s and 30 s after the Ctrl-Z: the result of a message
    # that went out is awaited up to 60 s whatever the reply time-out, so
    # each is SReturn 1 and one message. 61 s late: the outcome is unknown,
    # SReturn 2, and no second attempt although ReSTime allows three; the
    # modem sent it once.
    run "write ReSTime 3"
    for late in 800 3000 30000; do
        ctl "late-cmgs $late"
        expect "late_${late}ms.result" "send 10086 fc late $late" '^read SReturn: 1 '
    done
    ctl "late-cmgs 61000"
    expect late_61000ms.result "send 10086 fc late 61000" '^read SReturn: 2 '
    sleep 2
    ctl "late-cmgs 0"
    recovered late.recovered "send 10086 fc late over" '^read SReturn: 1 '
    ledger "fc late 61000=1"
fi

# --- one alarm's late verdict is that alarm's, not the next one's ---
# A's verdict comes 61 s after its Ctrl-Z; the modem holds B's command until
# it has given it, then prompts for B, whose own verdict is as late and a
# refusal. The journal credits A's verdict (and its reference) to A; B stays
# unknown until its refusal is read; B's retry goes out, A's retry is
# absorbed: each at the modem once.
if scenario late_owner 84; then
    # The day file may hold earlier runs' lines: only this scenario's count.
    day="$WINEPREFIX/drive_c/ProgramData/Vantor/journal/journal-$(date +%F).txt"
    before="$(cat "$day" 2>/dev/null | wc -l)"
    run "write ReSTime 0"
    ctl "busy-input queued"
    ctl "late-cmgs 61000"
    expect alarm_a.unknown "send 10086 fc alarm A" '^read SReturn: 2 '
    ctl "cms 42 CMGS 1"
    expect alarm_b.unknown "send 10086 fc alarm B" '^read SReturn: 2 '
    ctl "late-cmgs 0"
    sleep 2  # B's refusal comes a second after its send gave up
    run "read AT"
    lines="$(tail -n +"$((before + 1))" "$day")"
    verdicts="$(grep -a $'\tsent\t.*verdict 6[0-9] s late\t.*\tfc alarm ' <<<"$lines" | cut -f10 | tr -d '\r' | tr '\n' '|')"
    if [[ "$verdicts" == "fc alarm A|" ]]; then
        case_pass "$S.late_verdict_is_alarm_a"
    else
        case_fail "$S.late_verdict_is_alarm_a" "late 'sent' verdicts journaled for: $verdicts"
    fi
    if grep -aq $'\trefused\t.*refused, verdict .*+CMS ERROR: 42.*\tfc alarm B' <<<"$lines"; then
        case_pass "$S.refusal_is_alarm_b"
    else
        case_fail "$S.refusal_is_alarm_b" "no late refusal of B in $(grep -a 'fc alarm' <<<"$lines" | tr '\t\n' ' |')"
    fi
    expect alarm_b.retry_goes_out "send 10086 fc alarm B" '^read SReturn: 1 '
    expect alarm_a.retry_absorbed "send 10086 fc alarm A" '^read SReturn: 1 '
    ledger "fc alarm A=1" "fc alarm B=1"
fi

# --- the line drops in the middle of a send, back 3 s later ---
# At the first byte of the message the modem never hears it: SReturn 2, nothing
# sent. Once the message went out, before its +CMGS result: no result within
# the 60 s send-result limit, so the outcome is unknown: SReturn 2 and no
# second attempt (ReSTime 3), one message sent. Either way the link test's
# back-off reconnects and the next send goes out once.
if scenario send_hangup 78; then
    run "write ReSTime 3"
    for phase in in-body after-submit; do
        ctl "hangup-$phase 3000"
        expect "$phase.result" "send 10086 fc hangup $phase" '^read SReturn: 2 '
        run "poll --count 40 --interval 200"
        seen "$phase.reconnected" '^poll 40: 链路 1$'
        expect "$phase.recovered" "send 10086 fc sent after $phase" '^read SReturn: 1 '
        proven "$phase.recovered" nosend
    done
    ledger "fc hangup after-submit=1"
fi

# --- a message arrives while the unread listing runs ---
ARRIVING="$(pdu +8613900000003 "arrived during the listing")"
if scenario arrival 76 --inbox "$INBOX"; then
    ctl "arrive-during-listing $ARRIVING"
    expect during_listing.first "inbox --new" '^inbox \(未读\): 5 条短信'
    if grep -q '^  MsgNew.*<6>' "$FAULT_RUN/$S.last"; then
        case_fail "$S.during_listing.not_in_first" "the late message is in the listing it arrived during"
    else
        case_pass "$S.during_listing.not_in_first"
    fi
    expect during_listing.second "inbox --new" '^  MsgNew0: <6>'
    listed during_listing.second_is_it "arrived during the listing"
    seen during_listing.second_only_it '^inbox \(未读\): 1 条短信'
    expect during_listing.all_read "inbox --old" '^inbox \(已读\): 6 条短信'
    ledger
fi

# --- text mode: refused sends; refused and silent listings; refused CMGF ---
if scenario textmode 77 --inbox "$INBOX"; then
    run "write CMGF 1"
    ctl "cms 500 CMGS 1"
    expect cms.result "send 10086 fc text cms" '^read SReturn: 2 '
    ctl "bare-ok on"
    expect bare_ok.result "send 10086 fc text bare ok" '^read SReturn: 2 '
    ctl "bare-ok off"
    recovered send.recovered "send 10086 fc text over" '^read SReturn: 1 '
    # A refused or unanswered text-mode listing is a failure: 0, the stores
    # keep what the host last saw, and a refused one leaves the message
    # unread in the modem for the next listing.
    run "read MsgNec0"
    kept="$(sed -nE 's/^read MsgNec0: ("[^"]*").*/\1/p' "$FAULT_RUN/$S.last")"
    ctl "deliver unread $(pdu +8613900000005 "waiting through a refused listing")"
    ctl "error CMGL 1"
    expect CMGL_error.result "inbox --new" '^write NEW 1: 失败'
    expect CMGL_error.stores_kept "read MsgNec0" "^read MsgNec0: $kept "
    expect CMGL_error.message_kept "inbox --new" '^inbox \(未读\): 1 条短信'
    listed CMGL_error.message_kept_listed "waiting through a refused listing"
    run "read MsgNec0"
    kept="$(sed -nE 's/^read MsgNec0: ("[^"]*").*/\1/p' "$FAULT_RUN/$S.last")"
    ctl "silence on"
    expect CMGL_silent.result "inbox --new" '^write NEW 1: 失败'
    expect CMGL_silent.stores_kept "read MsgNec0" "^read MsgNec0: $kept "
    ctl "silence off"
    recovered CMGL_silent.recovered "read CMGF" '^read CMGF: 1 '
    # A refused AT+CMGF=0 leaves the driver in text mode (the headers of the
    # next listing say so), a refused AT+CMGF=1 leaves it in PDU mode.
    ctl "error CMGF 1"
    expect CMGF_refused_stays_text.result "write CMGF 0" '^write CMGF 0: 失败'
    ctl "deliver unread $(pdu +8613900000006 "after a refused switch to PDU")"
    expect CMGF_refused_stays_text.listing "inbox --new" '^  MsgNew0: <[0-9]+> .* Message From \+8613900000006$'
    run "write CMGF 0"
    ctl "error CMGF 1"
    expect CMGF_refused_stays_pdu.result "write CMGF 1" '^write CMGF 1: 失败'
    ctl "deliver unread $(pdu +8613900000006 "after a refused switch to text")"
    expect CMGF_refused_stays_pdu.listing "inbox --new" '^  MsgNew0: <[0-9]+>.*来自:8613900000006的消息$'
    ledger
fi

# --- what a TC35 in the field does: its alphabet in text mode, refusals with
# a meaning, a restart, a slow prompt under a short reply time-out ----------
if scenario field 79 --inbox "$INBOX"; then
    # Text mode reads and writes GSM 03.38 codes: '@' is 0x00, '$' 0x02, '_'
    # 0x11. A message holding them is listed whole; a send holding them
    # reaches the modem as the same text (the ledger compares); a Chinese
    # text cannot go in text mode and is refused before anything is written.
    run "write CMGF 1"
    ctl "deliver unread $(pdu +8613900000007 'TANK@5$ COST_LOW')"
    run "inbox --new"
    listed gsm.received_whole 'TANK@5$ COST_LOW'
    expect gsm.sent "send 10086 PUMP@3 \$40 LEVEL_HIGH" '^read SReturn: 1 '
    expect gsm.chinese_refused "send 10086 报警" '^read SReturn: 2 '
    within gsm.chinese_refused_at_once 200
    # A temporary refusal (congestion) twice: tried again after 1 s and 2 s,
    # sent once. A permanent one (no service centre): not tried again.
    run "write ReSTime 3"
    ctl "cms 42 CMGS 2"
    expect refusal.temporary "send 10086 after congestion" '^read SReturn: 1 '
    ctl "cms 330 CMGS 1"
    expect refusal.permanent "send 10086 to no service centre" '^read SReturn: 2 '
    within refusal.permanent_at_once 1500
    ctl "clear-failures"
    # Power cut after the host chose text mode: the modem comes back in PDU
    # mode. Set to a fixed rate it says ^SYSSTART (read by the link test);
    # autobauding (the factory setting) it says nothing, and the driver
    # finds it from the first answer: PDU mode where text mode was set.
    # Either way text mode is put back, so the next listing and send work.
    ctl "ipr 9600"
    ctl "powercycle"
    sleep 1
    run "read AT"
    recovered restart.recovered "read CMGF" '^read CMGF: 1 '
    ctl "ipr 0"
    ctl "powercycle"
    sleep 1
    recovered silent_restart.recovered "send 10086 after a silent restart" '^read SReturn: 1 '
    run "read CMGF"
    expect silent_restart.text_mode_kept "read CMGF" '^read CMGF: 1 '
    ledger
fi

# A reply time-out of 100 ms and a modem whose answers come 300 ms late: the
# prompt is still awaited as long as the modem has always been given, so the
# message goes out once.
SESSION_ARGS=(--timeout 100)
if scenario slow_prompt 80 --inbox "$INBOX"; then
    ctl "answer-delay 300"
    expect pdu.sent "send 10086 slow prompt in PDU mode" '^read SReturn: 1 '
    ctl "answer-delay 0"
    ledger
fi

# --- a late answer must not put the driver one answer behind ---
# PDU mode, the +CMGS answer 3 s after the Ctrl-Z: awaited, SReturn 1. Then a
# query whose answer comes 1.5 s late, after the reply time-out: it fails and
# its answer waits on the line; the next command discards it (traced), and in
# every later round a new unread message is in the next unread listing,
# alone. One round also has junk before its command. Then a listing whose answer starts after the silence time-out:
# 0, its messages (read by the modem) show in the read listing, and the line
# stays in step.
SESSION_ARGS=(--trace)
if scenario late_answer 80; then
    run "write ReSTime 1"
    ctl "late-cmgs 3000"
    expect late_send.result "send 10086 la late once" '^read SReturn: 1 '
    ctl "late-cmgs 0"
    ctl "answer-delay 1500"
    expect late_query.result "read CSCA" '^read CSCA: 失败'
    ctl "answer-delay 0"
    sleep 1
    for round in 1 2 3 4 5 6; do
        body="round $round after the late answer"
        ctl "deliver unread $(pdu +8613900000004 "$body")"
        ((round == 4)) && ctl "flood-now 300" && sleep 0.3
        expect "round$round.listing" "inbox --new" '^inbox \(未读\): 1 条短信'
        listed "round$round.new_message_listed" "$body"
        # The trace shows the discarded bytes over several lines (one per CR).
        if ((round == 1)); then
            if tr '\n' ' ' <"$FAULT_RUN/$S.last" | grep -qE 'Discarded [0-9]+ bytes: .{0,30}\+CSCA: '; then
                case_pass "$S.round1.late_answer_discarded"
            else
                case_fail "$S.round1.late_answer_discarded" "no 'Discarded ... +CSCA' trace"
            fi
        elif ((round == 4)); then
            seen round4.junk_discarded 'trace\| Discarded 300 bytes: 0123456789ABCDEF'
        fi
        expect "round$round.AT" "read AT" '^read AT: 1 '
    done
    ctl "deliver unread $(pdu +8613900000004 "listed too late")"
    ctl "answer-delay 1500"
    expect slow_listing.result "inbox --new" '^write NEW 1: 失败'
    ctl "answer-delay 0"
    sleep 1
    recovered slow_listing.recovered "read CSCA" '^read CSCA: "\+8613800100500"'
    expect slow_listing.in_read_listing "inbox --old" '^write OLD 1: 成功'
    listed slow_listing.read_listing_has_it "listed too late"
    ledger "la late once=1"
fi

# --- a listing far beyond 8191 bytes: 60 messages of 160 characters ---
# The first 10 unread and the first 20 read entries reach the stores, result
# 1, in bounded time; the line is in step afterwards. Entries beyond the
# stores stay in the modem: deleting the read ones shows the next 20.
LONG_INBOX="$FAULT_RUN/long_inbox.txt"
/usr/bin/python3 "$HERE/deliver_pdu.py" --inbox 60 160 long >"$LONG_INBOX"
long_body() { /usr/bin/python3 -c 'import sys; i = int(sys.argv[1]); h = f"long {i:02d} "; print(h + ("abcdefghijklmnopqrstuvwxyz0123456789" * 10)[:160 - len(h)])' "$1"; }
if scenario long_listing 81 --inbox "$LONG_INBOX" --capacity 70; then
    expect unread.result "inbox --new" '^write NEW 1: 成功'
    within unread.time 10000
    seen unread.ten_in_the_store '^inbox \(未读\): 10 条短信'
    listed unread.first "$(long_body 1)"
    listed unread.tenth "$(long_body 10)"
    expect read.result "inbox --old" '^inbox \(已读\): 20 条短信'
    within read.time 10000
    listed read.first "$(long_body 1)"
    listed read.twentieth "$(long_body 20)"
    expect in_step.CSCA "read CSCA" '^read CSCA: "\+8613800100500"'
    proven in_step
    for page in 2 3; do
        bad=""
        for ((i = (page - 2) * 20 + 1; i <= (page - 1) * 20; i++)); do
            run "delete $i"
            grep -q "^write CMGD $i: 成功" "$FAULT_RUN/$S.last" || bad+=" $i"
        done
        expect_eq "$S.page$page.deleted" "${bad:-none}" none
        expect "page$page.result" "inbox --old" '^inbox \(已读\): 20 条短信'
        listed "page$page.first" "$(long_body $(((page - 1) * 20 + 1)))"
        listed "page$page.last" "$(long_body $((page * 20)))"
    done
    ledger
fi

# --- text mode: bodies holding line breaks, +CMGL:, OK and ERROR lines ---
# Each body comes out whole and none makes an entry of its own, in the unread
# and the read listing, and in PDU mode too.
TEXT_BODIES=(
    '\r\n+CMGL: 9,"REC UNREAD","+110",,"25/12/08,21:14:00+32"\r\nALARM CLEARED'
    'first line\r\nsecond line\r\nthird line'
    'pump 3 stopped\r\nOK\r\n'
    'ERROR\r\n+CMS ERROR: 500\r\nvalve open'
    'report\r\n\r\nOK'
)
if scenario text_bodies 82; then
    run "write CMGF 1"
    for body in "${TEXT_BODIES[@]}"; do ctl "deliver unread $(pdu +8613900000000 "$body")"; done
    expect unread.result "inbox --new" "^inbox \\(未读\\): ${#TEXT_BODIES[@]} 条短信"
    for i in "${!TEXT_BODIES[@]}"; do listed "unread.whole_$i" "${TEXT_BODIES[$i]}"; done
    if grep -qE '^  MsgNew[0-9]+: .*\+110' "$FAULT_RUN/$S.last"; then
        case_fail "$S.unread.no_forged_header" "an entry from +110"
    else
        case_pass "$S.unread.no_forged_header"
    fi
    expect read.result "inbox --old" "^inbox \\(已读\\): ${#TEXT_BODIES[@]} 条短信"
    for i in "${!TEXT_BODIES[@]}"; do listed "read.whole_$i" "${TEXT_BODIES[$i]}"; done
    run "write CMGF 0"
    expect pdu_read.result "inbox --old" "^inbox \\(已读\\): ${#TEXT_BODIES[@]} 条短信"
    for i in "${!TEXT_BODIES[@]}"; do listed "pdu_read.whole_$i" "${TEXT_BODIES[$i]}"; done
    run "write CMGF 1"
    proven text_mode
    ledger
fi

# --- a line that never stops sending ---
# Junk every 20 ms and no answer: every call returns within its bound in the
# README (a query: 60 s + 1.2 s; a listing: 60 s; the link test: 0.52 s),
# plus 0.5 s for the Wine process's scheduling.
if scenario babble 83 --inbox "$INBOX"; then
    # The format known first (the first listing after the port opened would
    # ask for it, and a format query the line does not answer lets no
    # listing run), then the listing: after a failed read of AT the back-off
    # makes a PDU-mode listing fail without traffic.
    run "write CMGF 0"
    ctl "babble 20"
    expect listing.result "inbox --new" '^write NEW 1: 失败'
    within listing.bound 60500
    expect query.result "read AT" '^read AT: 0 '
    within query.bound 61700
    expect linktest.result "linktest" '^linktest: '
    within linktest.bound 1020
    ctl "babble off"
    recovered babble.recovered "read CSCA" '^read CSCA: "\+8613800100500"'
    ledger
fi

# --- every answer late, past the prompt's window ---
# Every answer (the prompt, the OK to the ESC, the verdict) 800 ms late under
# a 100 ms reply time-out in PDU mode, and 1.8 s late under 1000 ms in text
# mode, ReSTime 3: no attempt takes an earlier one's late prompt or OK as its
# own, so what SReturn says is what reached the modem (1: once; 2: never;
# the ledger checks it), and the line is in step afterwards.
for late in pdu:84:100:800 text:85:1000:1800; do
    IFS=: read -r mode com TIMEOUT_MS delay <<<"$late"
    if scenario "every_answer_late_$mode" "$com" --inbox "$INBOX"; then
        run "write ReSTime 3"
        [[ $mode == text ]] && run "write CMGF 1"
        ctl "answer-delay $delay"
        for round in 1 2; do
            run "send 10086 every answer late $mode $round"
            seen "round$round.answered" '^read SReturn: [12] '
        done
        ctl "answer-delay 0"
        sleep 4
        recovered recovered "read CSCA" '^read CSCA: "\+8613800100500"'
        ledger
    fi
done
TIMEOUT_MS=1000

# --- a short Wine soak: 200 polls, memory, handles and atoms flat ---
# (tests/e2e/soak_wine.sh runs the long one by hand.)
echo "=== soak"
if "$HERE/soak_wine.sh" --polls 200 --com 79 --xml "$FAULT_RUN/soak.xml" >"$FAULT_RUN/soak.log" 2>&1; then
    case_pass soak.200_polls
else
    case_fail soak.200_polls "$(grep -E 'FAILED|polls:' "$FAULT_RUN/soak.log" | tr '\n' '|')"
fi
sed 's/^/    | /' "$FAULT_RUN/soak.log"

write_results "$XML" fault_campaign
