#!/usr/bin/env bash
# vantorhost journal --export csv|json: a day file written as the driver
# writes it (text marks, escapes, "unread, stamped ...", parts "1/2",
# references "11 12") is exported and read back with Python's csv and json
# modules; every fact must come back in its own column, without marks or
# escapes, and the rows must be the view's rows.
#
#   tests/e2e/journal_export_test.sh [RESULTS_XML]
set -uo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
VANTOR_ROOT="${VANTOR_ROOT:-$(cd "$HERE/../.." && pwd)}"
# shellcheck source=host_lib.sh
source "$HERE/host_lib.sh"

XML="${1:-$VANTOR_ROOT/build/results/e2e_journal_export_test.xml}"
mkdir -p "$VANTOR_ROOT/build"
E2E_RUN="$(mktemp -d "$VANTOR_ROOT/build/e2e-journal-export.XXXXXX")"

cleanup() {
    # The journal back in its default folder for the other suites.
    vantorhost journal --on >/dev/null 2>&1
    e2e_wine_down
}
trap cleanup EXIT

e2e_require_builds "$XML" journal_export
e2e_wine_up

FOLDER="$E2E_RUN/journal"
mkdir -p "$FOLDER"
D=$(date +%F)
{
    printf '\xef\xbb\xbftime\tport\tevent\tnumber\tparts\treferences\tresult\terror\tmeaning\ttext\r\n'
    sed -e 's/|/\t/g' -e 's/$/\r/' <<LINES
$D 10:00:00.000 +08:00|COM5|sent|'+8613800000001|2|11 12|ok|||Tank 7, "overflow"
$D 10:00:09.500 +08:00|COM5|delivered|'+8613800000001|'2/2|12|delivered $D 10:00:09 +08:00, 5 s after sending|status 0|received by the phone|Tank 7, "overflow"
$D 10:00:10.000 +08:00|COM5|delivered|'+8613800000001|'1/2|11|delivered $D 10:00:08 +08:00, 8 s after sending|status 0|received by the phone|Tank 7, "overflow"
$D 10:01:00.000 +08:00|COM5|received|'+8613912345678|'1/2|7|unread, stamped $D 09:59:58 +08:00|||你好\\t世界\\r\\n第二行
$D 10:02:00.000 +08:00|COM5|refused|10086|1||refused, not tried again|+CMS ERROR: 500|unknown error|'=1+1
$D 10:03:00.000 +08:00|COM5|deleted||||OK|||
LINES
} >"$FOLDER/journal-$D.txt"

host_run folder 60 journal --folder "$(winpath "$FOLDER")"
expect_eq folder_set "$(rc folder)" 0
host_run view 60 journal
host_run csv 60 journal --export csv
host_run json 60 journal --export=json
expect_eq csv_exit_status "$(rc csv)" 0
expect_eq json_exit_status "$(rc json)" 0

# Each check: "PASS name" or "FAIL name: why".
while read -r verdict rest; do
    if [[ "$verdict" == PASS ]]; then case_pass "$rest"; else case_fail "${rest%%:*}" "${rest#*: }"; fi
done < <("${VANTOR_UNIX_ENV[@]}" /usr/bin/python3 - "$(out csv)" "$(out json)" "$(out view)" "$D" <<'PY'
import csv, io, json, sys

csv_path, json_path, view_path, day = sys.argv[1:5]


def check(name, ok, why=""):
    print(("PASS %s" % name) if ok else ("FAIL %s: %s" % (name, why)))


raw = open(csv_path, "rb").read()
check("csv_utf8_without_mark", not raw.startswith(b"\xef\xbb\xbf"), "starts with a byte-order mark")
check("csv_crlf_rows", raw.count(b"\r\n") >= 7, "rows do not end in CR LF")
rows = list(csv.DictReader(io.StringIO(raw.decode("utf-8"), newline="")))
doc = json.load(open(json_path, encoding="utf-8"))
view = [l for l in open(view_path, encoding="utf-8").read().splitlines() if l.startswith(day)]

check("same_rows_as_view", len(rows) == len(view) == len(doc) == 6,
      "csv %d, json %d, view %d" % (len(rows), len(doc), len(view)))
for form, table in (("csv", rows), ("json", doc)):
    if len(table) != 6:
        continue
    sent, d2, d1, received, refused, deleted = table
    refs = sent["message_references"]
    check(form + "_references_own_column",
          refs == ("11 12" if form == "csv" else [11, 12]), "got %r" % (refs,))
    check(form + "_no_text_mark", sent["number"] == "+8613800000001" and refused["text"] == "=1+1",
          "number %r, text %r" % (sent["number"], refused["text"]))
    check(form + "_text_with_comma_and_quotes", sent["text"] == 'Tank 7, "overflow"', "got %r" % sent["text"])
    want_part = ("1", "2") if form == "csv" else (1, 2)
    check(form + "_part_place_and_count", (received["part"], received["parts"]) == want_part,
          "got %r" % ((received["part"], received["parts"]),))
    check(form + "_storage_index", received["storage_index"] == ("7" if form == "csv" else 7)
          and received["message_references"] in ("", []), "got %r" % received)
    check(form + "_received_state_and_stamp",
          received["result"] == "unread" and received["stamp"] == day + " 09:59:58 +08:00", "got %r" % received)
    check(form + "_delivery_stamp",
          d1["result"] == "delivered" and d1["stamp"] == day + " 10:00:08 +08:00", "got %r" % d1)
    check(form + "_escapes_undone", received["text"] == "你好\t世界\r\n第二行", "got %r" % received["text"])
    check(form + "_error_and_meaning", (refused["error"], refused["meaning"]) == ("+CMS ERROR: 500", "unknown error"),
          "got %r" % refused)
    check(form + "_delivery_column", sent["delivery"] == "delivered 10:00:09, 9 s after sending",
          "got %r" % sent["delivery"])
PY
)

host_run bad 60 journal --export xml
expect_eq export_bad_format_is_usage_error "$(rc bad)" 2
expect_contains export_bad_format_lists_usage "$(out bad)" "--export csv|json"

write_results "$XML" journal_export
