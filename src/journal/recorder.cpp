/*
 * Turns what the driver reports (sends and their refusals, late verdicts, status reports, listed
 * messages, deletions, link losses and modem restarts) into journal events. Most are built in the
 * member event_, which Begin clears and stamps with the local time and the port, and Put formats
 * each into a line. Put holds the lines of one local day in lines_ and hands them to AppendLines
 * when the day changes, the buffer would overflow, Flush runs or the object is destroyed. A
 * received message is journaled only the first time FirstSight sees its key, and ForgetModuleState
 * clears that memory together with the writer's state.
 */
#include "journal/recorder.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "diag/at_errors.h"
#include "journal/day_file.h"
#include "journal/line_format.h"
#include "journal/listed_message.h"
#include "journal/result_text.h"
#include "os/os.h"

namespace vantor::journal {
namespace {

// `from` (a null one is empty), cut to fit.
template <std::size_t N>
void Copy(char (&to)[N], const char* from, std::size_t length = static_cast<std::size_t>(-1)) noexcept {
    // strnlen reads up to the smaller of `length` and N-1, so a source with no NUL in that span is
    // cut there; with N of 32, "abc" copies 3 bytes.
    const std::size_t n = from == nullptr ? 0 : strnlen(from, length < N - 1 ? length : N - 1);
    if (n > 0) std::memcpy(to, from, n);
    to[n] = '\0';
}

bool SameDay(const os::SystemTime& a, const os::SystemTime& b) noexcept {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

// "+CMS ERROR: 42" and its meaning, from a refusal's code.
void PutCode(const at::Refusal& r, Event& e) noexcept {
    const char* meaning = nullptr;
    // The meaning goes in only when DescribeRefusal fills the error column; Copy takes a null
    // meaning as empty.
    if (DescribeRefusal(r, e.error, &meaning)) Copy(e.meaning, meaning);
}

// A refusal's line: its time, the part, whether it was tried again, and
// what the modem said.
void PutRefusal(const SendOutcome::Refusal& r, int parts, Event& e) noexcept {
    // The line carries the refusal's own time, not the time Begin stamped.
    e.time = r.at;
    // A single-part message shows "1", and a long one shows "part/parts", so part 2 of 3 is "2/3".
    if (parts > 1) std::snprintf(e.parts, sizeof e.parts, "%d/%d", r.part, parts);
    else Copy(e.parts, "1");
    Copy(e.result, English(r.triedAgain ? ResultText::kRefusedTriedAgain : ResultText::kRefusedNotTriedAgain));
    // The cases are tried in this order: a message the modem cannot take, then a refusal with a
    // kind and a code of zero or above, then an ERROR where the prompt was expected, and otherwise
    // no prompt or no code.
    if (r.unsendable) {
        Copy(e.meaning, "the modem cannot take this message");
    } else if (r.code.kind != at::Refusal::Kind::kNone && r.code.code >= 0) {
        PutCode(r.code, e);
    } else if (r.atPrompt) {
        Copy(e.error, "ERROR");
        Copy(e.meaning, "refused instead of the prompt");
    } else {
        Copy(e.meaning, "no prompt, or refused without a code");
    }
}

// "12 13 ?": the references of the parts confirmed, '?' where the modem
// named none.
void PutReferences(const SendOutcome& o, Event& e) noexcept {
    std::size_t used = 0;
    // Only confirmed parts are listed, and the loop stops once used reaches 58 of the 64 bytes.
    // For references 12, 13 and none it writes "12", " 13" and " ?", which gives "12 13 ?".
    for (int k = 0; k < o.confirmed && used + 6 < sizeof e.references; ++k) {
        const int mr = o.references[k];
        const int n = mr < 0 ? std::snprintf(e.references + used, sizeof e.references - used, "%s?", k ? " " : "")
                             : std::snprintf(e.references + used, sizeof e.references - used, "%s%d", k ? " " : "", mr);
        if (n > 0) used += static_cast<std::size_t>(n);
    }
}

// "2026-12-09 08:30:15 +08:00" from a service centre's time stamp (TS
// 23.040 9.2.3.11: the zone in quarters of an hour); false when the stamp
// is not whole. Its two-digit year is read against `now`, the year of the
// clock: one more than a year ahead is of the century before.
bool StampText(const sms::TimeStamp& t, unsigned now, char (&out)[32]) noexcept {
    // A stamp shorter than six octets, or any non-digit in digits, gives false and writes no text.
    if (t.octets < 6) return false;
    for (const char c : t.digits)
        if (c < '0' || c > '9') return false;
    const char* d = t.digits;
    // The century comes from `now`. With now 2026, "26" gives 2026 and "27" gives 2027. "99" gives
    // 2099, more than a year ahead, so it becomes 1999.
    unsigned year = now / 100 * 100 + static_cast<unsigned>((d[0] - '0') * 10 + (d[1] - '0'));
    if (year > now + 1) year -= 100;
    int n = std::snprintf(out, sizeof out, "%04u-%.2s-%.2s %.2s:%.2s:%.2s", year % 10000, d + 2, d + 4, d + 6,
                          d + 8, d + 10);
    if (t.hasZone && n > 0) {
        // The zone counts quarters of an hour: 32 becomes 480 minutes, written +08:00, and -14
        // becomes 210 minutes, written -03:30.
        const int minutes = 15 * (t.zone < 0 ? -t.zone : t.zone);
        std::snprintf(out + n, sizeof out - static_cast<std::size_t>(n), " %c%02d:%02d",
                      t.zone < 0 ? '-' : '+', minutes / 60, minutes % 60);
    }
    return true;
}

// A body that is no text: what it is in the meaning column ("8-bit data,
// 132 bytes, application port 2948"), its octets in hex as the text.
void PutData(const sms::Received& m, Event& e) noexcept {
    static const char* const kKind[] = {"data", "8-bit data", "compressed data", "data of a reserved coding",
                                        "data"};
    // A dataKind past the end of the table falls back to "data".
    const auto kind = static_cast<std::size_t>(m.dataKind);
    int n = std::snprintf(e.meaning, sizeof e.meaning, "%s%s, %d bytes", m.waiting ? "message waiting, " : "",
                          kKind[kind < std::size(kKind) ? kind : 0], m.dataOctets);
    if (m.port >= 0 && n > 0 && static_cast<std::size_t>(n) < sizeof e.meaning)
        std::snprintf(e.meaning + n, sizeof e.meaning - static_cast<std::size_t>(n), ", application port %d",
                      m.port);
    static const char kHex[] = "0123456789ABCDEF";
    std::size_t used = 0;
    // Two hex digits go in per octet while room remains for two and the NUL: at most 1023 octets,
    // as 2046 characters, fit in the 2048-byte text.
    for (int k = 0; k < m.dataOctets && used + 2 < sizeof e.text; ++k) {
        e.text[used++] = kHex[m.data[k] >> 4];
        e.text[used++] = kHex[m.data[k] & 0xF];
    }
    e.text[used] = '\0';
}

// The last final result line of an answer ("OK", "ERROR", "+CMS ERROR: 321"),
// into `line`; false when none came.
bool FinalLine(const std::uint8_t* answer, std::size_t length, char (&line)[32]) noexcept {
    bool found = false;
    std::size_t start = 0;
    // i runs up to length itself so that a last line with no LF is still checked. Each line loses
    // a trailing CR, and a later final line overwrites an earlier one, so the last one wins.
    for (std::size_t i = 0; i <= length; ++i) {
        if (i < length && answer[i] != '\n') continue;
        std::size_t end = i;
        if (end > start && answer[end - 1] == '\r') --end;
        const char* text = reinterpret_cast<const char*>(answer + start);
        if (end > start && at::FinalResult(text, end - start) != at::Verdict::kNotYet) {
            Copy(line, text, end - start);
            found = true;
        }
        start = i + 1;
    }
    return found;
}

}  // namespace

// Returns the member event_, so each caller must Put it before the next Begin; port_ is used when
// it is set, else configuredPort_.
Event& Recorder::Begin(EventKind kind) noexcept {
    event_ = Event{};
    event_.kind = kind;
    StampNow(event_);
    Copy(event_.port, port_[0] != '\0' ? port_ : configuredPort_);
    return event_;
}

void Recorder::Put(const Event& event) noexcept {
    char line[kMaxLineSize];
    // A line FormatLine cannot fit in kMaxLineSize comes back as 0 and is dropped without a trace.
    const std::size_t length = FormatLine(event, line, sizeof line);
    if (length == 0) return;
    // The held lines go to the file of day_, their own day, once this line is of another day or
    // would overflow the buffer; this line then starts a new batch.
    if (used_ > 0 && (!SameDay(day_, event.time) || used_ + length > sizeof lines_)) {
        AppendLines(day_, lines_, used_);
        used_ = 0;
    }
    std::memcpy(lines_ + used_, line, length);
    used_ += length;
    day_ = event.time;
}

Recorder::~Recorder() {
    // Held lines go out first, so that any of them left waiting for a file another program holds
    // are among those WriteWaitingLinesAside writes.
    Flush();
    WriteWaitingLinesAside(false);
}

void Recorder::Flush() noexcept {
    // With nothing held, Flush still gives lines that wait for a held file another chance, at most
    // once a minute through RetryWaitingLines.
    if (used_ == 0) {
        RetryWaitingLines();
        return;
    }
    AppendLines(day_, lines_, used_);
    used_ = 0;
}

// --- sending ---

void Recorder::Sent(const char* number, const char* text, const SendOutcome& o) noexcept {
    // The number and text once, in UTF-8, for every line of the send.
    char numberUtf8[sizeof Event::number];
    char textUtf8[sizeof Event::text];
    AnsiToUtf8(number, strnlen(number, sizeof numberUtf8), numberUtf8, sizeof numberUtf8);
    AnsiToUtf8(text, strnlen(text, sizeof textUtf8), textUtf8, sizeof textUtf8);
    // Each call clears event_ through Begin and fills in number and text again, so each line must
    // be Put before the next begin.
    const auto begin = [&](EventKind kind) -> Event& {
        Event& e = Begin(kind);
        Copy(e.number, numberUtf8);
        Copy(e.text, textUtf8);
        return e;
    };

    // One refused line for each kept refusal, then one line that counts those not kept.
    for (int i = 0; i < o.refusalCount; ++i) {
        Event& e = begin(EventKind::kRefused);
        PutRefusal(o.refusals[i], o.parts, e);
        Put(e);
    }
    if (o.refusalsNotKept > 0) {
        Event& e = begin(EventKind::kRefused);
        std::snprintf(e.result, sizeof e.result, English(ResultText::kRefusedMore), o.refusalsNotKept);
        Put(e);
    }
    if (o.result == SendOutcome::Result::kNotSent) {
        // Refused before any attempt (a long message whose part cannot be
        // encoded): one line says so.
        if (o.refusalCount == 0) {
            Event& e = begin(EventKind::kRefused);
            Copy(e.result, English(ResultText::kRefusedNotTriedAgain));
            Copy(e.meaning, "the message cannot be sent");
            Put(e);
        }
        return;
    }
    // Any result other than kSent gets the outcome unknown line, since kNotSent has already
    // returned above.
    const bool sent = o.result == SendOutcome::Result::kSent;
    Event& e = begin(sent ? EventKind::kSent : EventKind::kUnknown);
    // A part count of 0 or less is shown as 1.
    std::snprintf(e.parts, sizeof e.parts, "%d", o.parts > 0 ? o.parts : 1);
    PutReferences(o, e);
    if (!sent) {
        Copy(e.result, English(ResultText::kUnknown));
        Copy(e.meaning, "no final result within 60 s of the Ctrl-Z");
    } else if (o.alreadySent) {
        Copy(e.result, English(ResultText::kConfirmedBefore));
    } else if (o.firstPart > 1) {
        std::snprintf(e.result, sizeof e.result, English(ResultText::kResumed), o.firstPart);
    } else {
        Copy(e.result, English(ResultText::kOk));
    }
    Put(e);
}

// The seconds fill the result's format. A reference is shown only for a sent part whose reference
// is zero or more, and a refusal's code only when the part was not sent.
void Recorder::LateVerdict(const char* number, const char* text, int part, int parts, bool sent,
                           int mr, const at::Refusal& refusal, unsigned seconds) noexcept {
    // A line of its own: the event of a send in progress stays as it is.
    Event e;
    e.kind = sent ? EventKind::kSent : EventKind::kRefused;
    StampNow(e);
    Copy(e.port, port_[0] != '\0' ? port_ : configuredPort_);
    AnsiToUtf8(number, strnlen(number, sizeof e.number), e.number, sizeof e.number);
    AnsiToUtf8(text, strnlen(text, sizeof e.text), e.text, sizeof e.text);
    if (parts > 1) std::snprintf(e.parts, sizeof e.parts, "%d/%d", part, parts);
    else Copy(e.parts, "1");
    if (sent && mr >= 0) std::snprintf(e.references, sizeof e.references, "%d", mr);
    std::snprintf(e.result, sizeof e.result, English(sent ? ResultText::kSentLate : ResultText::kRefusedLate),
                  seconds);
    if (!sent) PutCode(refusal, e);
    Put(e);
}

// --- status reports ---

void Recorder::Reported(const char* number, const char* text, int part, int parts, int mr,
                        const Delivery& d) noexcept {
    // State 0 is delivered, 1 still trying and any other value not delivered; kWhen is indexed the
    // same way, with the index clamped to 2.
    Event& e = Begin(d.state == 0   ? EventKind::kDelivered
                     : d.state == 1 ? EventKind::kStillTrying
                                    : EventKind::kNotDelivered);
    AnsiToUtf8(number, strnlen(number, sizeof e.number), e.number, sizeof e.number);
    AnsiToUtf8(text, strnlen(text, sizeof e.text), e.text, sizeof e.text);
    if (parts > 1) std::snprintf(e.parts, sizeof e.parts, "%d/%d", part, parts);
    else if (parts == 1) Copy(e.parts, "1");
    std::snprintf(e.references, sizeof e.references, "%d", mr);
    static const ResultText kWhen[] = {ResultText::kDelivered, ResultText::kStillTrying, ResultText::kGivenUp};
    // when starts empty, so a stamp that StampText rejects leaves an empty time in the result
    // rather than stale bytes.
    char when[32] = "";
    StampText(d.discharged, e.time.wYear, when);
    int n = std::snprintf(e.result, sizeof e.result, English(kWhen[d.state < 0 || d.state > 2 ? 2 : d.state]), when);
    // The seconds after sending are added only when they are known (zero or more), and the
    // all-parts note only for a report on the whole message.
    if (d.seconds >= 0 && n > 0)
        n += std::snprintf(e.result + n, sizeof e.result - static_cast<std::size_t>(n),
                           English(ResultText::kAfterSending), static_cast<long long>(d.seconds));
    if (d.wholeMessage && n > 0 && static_cast<std::size_t>(n) < sizeof e.result)
        std::snprintf(e.result + n, sizeof e.result - static_cast<std::size_t>(n), English(ResultText::kAllParts),
                      parts);
    std::snprintf(e.error, sizeof e.error, "status %d", d.status);
    Copy(e.meaning, d.meaning);
    Put(e);
}

// --- the rest ---

void Recorder::Listed(const sms::Received& m, bool unread) noexcept {
    // A status report in the store is no message received.
    const int index = m.IndexNumber();
    if (index < 0 || m.reach == sms::ReceivedReach::kStatusReport) return;
    // The port is chosen as Begin would choose it, so the key is known before event_ is touched.
    char port[sizeof event_.port];
    Copy(port, port_[0] != '\0' ? port_ : configuredPort_);
    // A message already seen, with the same port and content, gives no line; the key includes the
    // storage index, so the same text at another index counts as new.
    if (!FirstSight(MessageKey(port, m))) return;
    Event& e = Begin(EventKind::kReceived);
    std::size_t n = 0;
    // An international sender gets a leading +, and its UTF-16 digits follow it.
    if (m.international) e.number[n++] = '+';
    WideToUtf8(m.sender, static_cast<std::size_t>(m.senderUnits), e.number + n, sizeof e.number - n);
    if (m.parts != 0) std::snprintf(e.parts, sizeof e.parts, "%d/%d", m.part, m.parts);
    else Copy(e.parts, "1");
    std::snprintf(e.references, sizeof e.references, "%d", index);
    char stamp[32];
    const bool stamped = StampText(m.stamp, e.time.wYear, stamp);
    const int state =
        std::snprintf(e.result, sizeof e.result, "%s", English(unread ? ResultText::kUnread : ResultText::kRead));
    if (stamped && state > 0)
        std::snprintf(e.result + state, sizeof e.result - static_cast<std::size_t>(state),
                      English(ResultText::kStamped), stamp);
    // A data body comes first; otherwise a non-text body is shown as the fixed notice, and any
    // other body as its text.
    if (m.dataKind != sms::DataKind::kNone)
        PutData(m, e);
    else if (m.nonText)
        WideToUtf8(sms::kNonTextNotice, sms::kNonTextNoticeUnits, e.text, sizeof e.text);
    else
        WideToUtf8(m.text, static_cast<std::size_t>(m.textUnits), e.text, sizeof e.text);
    // A part of a long message names the message's concatenation reference,
    // so that a reader can put the parts together again.
    if (m.parts != 0 && m.reference >= 0) {
        // The reference goes after whatever PutData put in meaning, joined by "; ", as in "8-bit
        // data, 10 bytes; long message, reference 23".
        const std::size_t kind = strnlen(e.meaning, sizeof e.meaning);
        std::snprintf(e.meaning + kind, sizeof e.meaning - kind, "%s%s%d", kind > 0 ? "; " : "",
                      kLongMessageReference, m.reference);
    }
    Put(e);
}

void Recorder::Deleted(int index, const std::uint8_t* answer, std::size_t length,
                       bool deleted) noexcept {
    Event& e = Begin(EventKind::kDeleted);
    std::snprintf(e.references, sizeof e.references, "%d", index);
    char line[32];
    // answered holds only when an answer came with a final result line. That line is the result of
    // a deletion that worked and the error of one that failed.
    const bool answered = answer != nullptr && FinalLine(answer, length, line);
    if (deleted) {
        Copy(e.result, answered ? line : English(ResultText::kDeletedOk));
    } else {
        Copy(e.result, English(ResultText::kNotDeleted));
        if (answered) {
            Copy(e.error, line);
            // The code is read back out of that final line to give it a meaning.
            PutCode(at::RefusalOf(line, std::strlen(line)), e);
        } else {
            Copy(e.meaning, "no answer");
        }
    }
    Put(e);
}

void Recorder::LinkLost(int failures, bool reopened) noexcept {
    Event& e = Begin(EventKind::kLinkLost);
    std::snprintf(e.result, sizeof e.result,
                  English(reopened ? ResultText::kLinkLostReopened : ResultText::kLinkLostNotReopened), failures);
    Put(e);
    // Marks the link as lost, so that only the first passed test afterwards writes a link back
    // line; lostAt_ is the tick the outage is measured from.
    linkLost_ = true;
    lostAt_ = os::GetTickCount();
}

void Recorder::LinkPassed() noexcept {
    if (!linkLost_) return;
    linkLost_ = false;
    Event& e = Begin(EventKind::kLinkBack);
    // The outage in whole seconds: lost at tick 10000 and passed at tick 75500 gives 65.
    std::snprintf(e.result, sizeof e.result, English(ResultText::kLinkBack),
                  static_cast<unsigned>((os::GetTickCount() - lostAt_) / 1000));
    Put(e);
}

void Recorder::Restarted(int format, RestartSign sign) noexcept {
    Event& e = Begin(EventKind::kRestarted);
    // A format of zero or more is the one restored; a negative one means there was nothing to
    // restore.
    if (format >= 0)
        std::snprintf(e.result, sizeof e.result, English(ResultText::kFormatRestored), format);
    else
        Copy(e.result, English(ResultText::kNothingToRestore));
    // A restart the modem did not announce says how it was found.
    if (sign != RestartSign::kAnnounced) {
        const std::size_t n = std::strlen(e.result);
        std::snprintf(e.result + n, sizeof e.result - n, "%s",
                      English(sign == RestartSign::kFoundInPduMode ? ResultText::kFoundInPduMode
                                                                   : ResultText::kFoundWithoutReports));
    }
    Put(e);
}

void ForgetModuleState() noexcept {
    // Clearing the seen messages makes later listings count as new, so their messages are
    // journaled again.
    ForgetSeenMessages();
    ForgetWriterState();
}

}  // namespace vantor::journal
