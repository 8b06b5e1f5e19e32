#include "device/modem_events.h"

#include <cstring>

#include "device/late_verdict.h"
#include "diag/trace.h"
#include "link/owed_answers.h"
#include "link/send_answers.h"
#include "sms/status_report.h"

namespace vantor {

namespace {

// The verdict in the lines of an owed AT+CMGS result, read as a live
// verdict is: "+CMGS: <mr>" and OK, else refused.
LateVerdict ReadVerdict(const link::OwedResult& result) noexcept {
    LateVerdict v;
    v.tag = result.tag;
    link::SendVerdict verdict;
    const at::Verdict said = verdict.Take(result.lines, result.length);
    v.sent = said == at::Verdict::kDone && verdict.Reference() >= 0;
    v.reference = v.sent ? verdict.Reference() : -1;
    if (said == at::Verdict::kRefused) v.refusal = verdict.Refused();
    return v;
}

}  // namespace

link::UnsolicitedTable ModemEvents::Table() noexcept {
    // The first row a line matches takes it: the last row takes every line.
    static constexpr link::UnsolicitedRow kRows[] = {
        {"^SYSSTART", false, StartedUp},
        {"^SMGO:", true, StoreOverflow},
        {"+CDS:", true, StatusReportLine},
        {"", true, AnyLine},
    };
    return {kRows, sizeof kRows / sizeof kRows[0], this, OwedResult};
}

void ModemEvents::StartedUp(void* owner, link::Line&, const char*, std::size_t) noexcept {
    static_cast<ModemEvents*>(owner)->Restarted(RestartSign::kAnnounced);
}

void ModemEvents::Found(void* owner, RestartSign sign) noexcept {
    static_cast<ModemEvents*>(owner)->Restarted(sign);
}

void ModemEvents::Restarted(RestartSign sign) noexcept {
    reportPduNext_ = false;
    link::Forgive(line_);  // a restarted modem answers nothing it heard before
    format_.ModemRestarted(sign);
    deliveries_.ModemRestarted();
}

// "^SMGO: <mode>": traced with what to do.
void ModemEvents::StoreOverflow(void*, link::Line&, const char* text, std::size_t length) noexcept {
    if (length != sizeof "^SMGO: 0" - 1) return;
    switch (text[length - 1]) {
        case '0': Trace("^SMGO: 0: the SIM's message store has room again\n"); break;
        case '1':
            Trace("^SMGO: 1: the SIM's message store is full: new messages wait at the service "
                  "centre until read ones are deleted (CMGD)\n");
            break;
        case '2':
            Trace("^SMGO: 2: the SIM's message store is full and a new message is waiting at "
                  "the service centre: delete read messages (CMGD)\n");
            break;
        default: break;
    }
}

// "+CDS: <length>" (PDU mode: the PDU line follows) or the whole text-mode
// report "+CDS: <fo>,<mr>,...".
void ModemEvents::StatusReportLine(void* owner, link::Line&, const char* text, std::size_t length) noexcept {
    auto& e = *static_cast<ModemEvents*>(owner);
    const char* fields = text + 5;
    const char* end = text + length;
    if (std::memchr(fields, ',', static_cast<std::size_t>(end - fields)) == nullptr) {
        e.reportPduNext_ = true;
        return;
    }
    sms::StatusReport report;
    const bool read = sms::ReadTextStatusReport(fields, end, &report);
    e.deliveries_.Reported(report, read);
}

// Any other line: the PDU of a "+CDS: <length>" just read.
void ModemEvents::AnyLine(void* owner, link::Line&, const char* text, std::size_t length) noexcept {
    auto& e = *static_cast<ModemEvents*>(owner);
    if (!e.reportPduNext_ || length == 0) return;
    e.reportPduNext_ = false;
    sms::StatusReport report;
    const bool read = sms::ParseStatusReport(text, length, &report) == sms::StatusReportRead::kWhole;
    e.deliveries_.Reported(report, read);
}

void ModemEvents::OwedResult(void* owner, link::Line&, const link::OwedResult& result) noexcept {
    auto& e = *static_cast<ModemEvents*>(owner);
    if (result.tag == kAcknowledgementOwed) return e.deliveries_.AcknowledgementAnswered(result.result == at::Verdict::kDone);
    if (!IsVerdictTag(result.tag)) return;  // nothing waits for it
    ConfirmedPart confirmed;
    if (e.sender_.TakeVerdict(ReadVerdict(result), &confirmed))
        e.deliveries_.RememberLate(*confirmed.message, confirmed.part, confirmed.reference, confirmed.sentAt);
}

}  // namespace vantor
