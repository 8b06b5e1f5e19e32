#include "device/delivery_reports.h"

#include <cstdio>
#include <cstring>

#include "device/late_verdict.h"
#include "device/plant_indications.h"
#include "diag/trace.h"
#include "journal/settings.h"
#include "link/chat.h"
#include "link/exchange.h"
#include "link/owed_answers.h"
#include "os/os.h"
#include "sms/subscriber.h"

namespace vantor {

namespace {

// How often the setting is read again while it is off.
constexpr std::uint32_t kSettingReadMs = 60000;
// How often the modem's routing of reports is read (in the host's polls).
constexpr std::uint32_t kRoutingReadMs = 10 * 60000;
// How long after a report an acknowledgement the modem did not answer is
// written again: the network waits some seconds (TS 27.005 3.4.4), the
// modem at most what it was still busy with.
constexpr std::uint32_t kAckRetryMs = 60000;
// The time the exchanges for reports (the set-up, the routing check,
// acknowledgements, the put-back) may add to one host call, whatever the
// modem does: each ends at its final result, a modem that answers slowly or
// babbles is cut off here, and what did not fit goes on in the next call.
constexpr std::uint32_t kCallBudgetMs = 10000;
// An exchange is begun only with this much of the budget left: a modem's
// answer to a query takes tens of milliseconds, a refusal a reply time-out.
constexpr std::uint32_t kLeastExchangeMs = 1000;

// "+CNMI: 2,1,0,0,1" or "+CSMP: 17,167,0,0": the numbers after `marker`.
int ReadNumbers(const std::uint8_t* answer, const char* marker, int (&out)[5]) noexcept {
    const char* p = std::strstr(reinterpret_cast<const char*>(answer), marker);
    if (p == nullptr) return 0;
    p += std::strlen(marker);
    int n = 0;
    while (n < 5) {
        while (*p == ' ') ++p;
        if (*p < '0' || *p > '9') break;
        int v = 0;
        while (*p >= '0' && *p <= '9' && v < 1000) v = v * 10 + (*p++ - '0');
        out[n++] = v;
        if (*p != ',') break;
        ++p;
    }
    return n;
}

constexpr std::size_t kNumberSize = sms::kMaxAddressDigits + 2;

// A report's recipient as a number: '+' in front of an international one;
// empty when the report names none.
const char* NumberOf(const sms::Address& recipient, char (&number)[kNumberSize]) noexcept {
    std::memset(number, 0, sizeof number);
    if (recipient.length == 0) return number;
    const bool international = ((recipient.type >> 4) & 0x7) == 0x1;
    if (international) number[0] = '+';
    sms::AddressDigits(recipient, number + (international ? 1 : 0));
    return number;
}

// How much longer ago than a part went out the report may say its message
// was submitted (TP-DT minus TP-SCTS) and still be on that part: the
// report's way to the line, and a verdict read late.
constexpr std::uint32_t kReportAgeSlackMs = 5 * 60000;

// Whether `p` can be the part `report` is on by its age: after a power cycle
// the modem's TP-MR may start again, and a report on a message sent before
// it would otherwise find the newest message to that number under the same
// reference. A report's service-centre stamps say how long before its
// discharge time the message was submitted; a part that went out later than
// that (beyond the slack) is another message. Stamps that are not whole
// decide nothing.
bool OldEnough(std::uint32_t sentAt, const sms::StatusReport& report) noexcept {
    const std::int64_t submitted = sms::SecondsOf(report.submitted);
    const std::int64_t discharged = sms::SecondsOf(report.discharged);
    if (submitted < 0 || discharged < submitted) return true;
    const std::uint64_t claimedMs = static_cast<std::uint64_t>(discharged - submitted) * 1000;
    const std::uint64_t ageMs = static_cast<std::uint32_t>(os::GetTickCount() - sentAt);
    return ageMs + kReportAgeSlackMs >= claimedMs;
}

// The recipient as the report gives it against the number a part went to:
// the same subscriber however either is written (a report may leave it out:
// text mode without AT^SSCONF=1 shows none, and then the reference alone
// decides).
bool SameRecipient(const sms::Address& recipient, const char* tele) noexcept {
    if (recipient.length == 0) return true;
    char number[kNumberSize];
    return sms::SameSubscriber(NumberOf(recipient, number), tele);
}

}  // namespace

DeliveryReports::Reply DeliveryReports::Command(const char* command, std::uint8_t (&answer)[kAnswerSize],
                                                std::uint32_t owedTag) noexcept {
    // What is left of this call's time for reports; an exchange that cannot
    // have its least is not begun, and waits for the next call.
    const std::uint32_t left = spentMs_ < kCallBudgetMs ? kCallBudgetMs - spentMs_ : 0;
    if (left < kLeastExchangeMs) return Reply::kNoTime;
    std::memset(answer, 0, sizeof answer);
    std::int32_t length = static_cast<std::int32_t>(std::strlen(command));
    std::memcpy(answer, command, static_cast<std::size_t>(length));
    const std::uint32_t start = os::GetTickCount();
    const at::Verdict verdict = link::Ask(line_, answer, &length, left);
    spentMs_ += static_cast<std::uint32_t>(os::GetTickCount() - start);
    // The whole answer buffer is written by the exchange, its end zeroed.
    answer[kAnswerSize - 1] = 0;
    if (verdict == at::Verdict::kDone) return Reply::kOk;
    if (verdict == at::Verdict::kRefused) return Reply::kRefused;
    // No final result within the reply time-out (or what was left of the
    // call's time): the modem still owes it, and it must not be read as the
    // answer of what the driver says next (a send's prompt or verdict). Not
    // counted (kNone) when the modem said nothing since an earlier answer
    // was given up: it may not have heard.
    return link::Owe(line_, owedTag, link::kAnswerLimitMs) ? Reply::kOwed : Reply::kNone;
}

void DeliveryReports::KeepSetUp(bool linkAdmits, bool sending) noexcept {
    // Not in a send: a modem slow to answer would leave the set-up's answers
    // owed into the send's own dialogues. The host's polls set it up.
    if (!linkAdmits || sending) return;
    const std::uint32_t now = os::GetTickCount();
    // The check may find that the modem restarted without a word: set up
    // again below, in this call.
    if (state_ == State::kOn && !restarted_ && line_.HandleGeneration == openingSeen_ &&
        now - routingReadAt_ >= kRoutingReadMs)
        CheckRouting();
    if (restarted_ || line_.HandleGeneration != openingSeen_) {
        // A restarted modem is back at its factory settings, and a port
        // opened again may lead to another modem: no routing known.
        restarted_ = false;
        openingSeen_ = line_.HandleGeneration;
        mt_ = -1;
        setUp_ = SetUpProgress{};
        if (state_ != State::kOff) state_ = State::kUnknown;
    }
    if (state_ == State::kOn || state_ == State::kRefused) return;
    if (state_ == State::kOff && now - settingReadAt_ < kSettingReadMs) return;
    settingReadAt_ = now;
    if (!journal::DeliveryReportsOn()) {
        state_ = State::kOff;
        return;
    }
    state_ = SetUp();
}

void DeliveryReports::BeforeTextSend() noexcept {
    if (state_ == State::kOn || state_ == State::kRefused) return;
    if (putBack_ && putBackOn_ == line_.HandleGeneration) return;
    if (journal::DeliveryReportsOn()) return;
    putBack_ = PutBack();
    putBackOn_ = line_.HandleGeneration;
}

// Reports off: what a set-up changed (in this run or an earlier one, whose
// settings the modem keeps until it restarts) is put back: AT+CSMP's first
// octet without TP-SRR, so that text-mode messages ask for no report (some
// networks charge for them), and AT+CNMI <ds> 0, so that none is routed.
// False when the modem did not answer (or the call's time for reports ran
// out): again before the next text-mode send.
bool DeliveryReports::PutBack() noexcept {
    std::uint8_t answer[kAnswerSize];
    char command[48];
    int csmp[5] = {};
    Reply reply = Command("AT+CSMP?\r\n", answer);
    if (!Answered(reply)) return false;
    if (reply == Reply::kOk && ReadNumbers(answer, "+CSMP:", csmp) == 4 && (csmp[0] & 0x20) != 0) {
        std::snprintf(command, sizeof command, "AT+CSMP=%d,%d,%d,%d\r\n", csmp[0] & ~0x20, csmp[1], csmp[2],
                      csmp[3]);
        reply = Command(command, answer);
        if (!Answered(reply)) return false;
    }
    int cnmi[5] = {};
    reply = Command("AT+CNMI?\r\n", answer);
    if (!Answered(reply)) return false;
    if (reply == Reply::kOk && ReadNumbers(answer, "+CNMI:", cnmi) == 5 && cnmi[3] != 0) {
        std::snprintf(command, sizeof command, "AT+CNMI=%d,%d,%d,0,%d\r\n", cnmi[0], cnmi[1], cnmi[2], cnmi[4]);
        reply = Command(command, answer);
        if (!Answered(reply)) return false;
    }
    Trace("Delivery reports: off; the modem's settings for them put back\n");
    return true;
}

// Phase 2+ (TS 27.005 3.2.1), which reports routed to the line need; the
// recipient shown in text-mode reports (AT^SSCONF=1, TC35 manual); reports
// routed to the line (AT+CNMI <ds> 1) with <bm> and <bfr> as the modem has
// them, <mt> as the plant has it (PlantIndications) and <mode> 2 where the
// modem has 0: with 0 (the TC35's factory value) the modem keeps every
// report in its own buffer and none reaches the line (TS 27.005 3.4.1
// advises against <ds> 1 with <mode> 0); 1, 2 or 3 stay as found.
// Text-mode messages ask for a report (AT+CSMP's first octet with TP-SRR).
// A modem that refuses the first or the routing sends as before, without
// reports, traced once. A step the modem did not answer, or that did not
// fit in the call's time, is where the set-up goes on at the next packet.
DeliveryReports::State DeliveryReports::SetUp() noexcept {
    routingReadAt_ = os::GetTickCount();
    std::uint8_t answer[kAnswerSize];
    char command[48];
    for (;;) {
        Reply reply = Reply::kOk;
        switch (setUp_.step) {
        case SetUpStep::kPhase:
            reply = Command("AT+CSMS=1\r\n", answer);
            if (reply == Reply::kRefused) {
                Trace("Delivery reports: the modem refuses AT+CSMS=1; messages go without status reports\n");
                return State::kRefused;
            }
            break;
        case SetUpStep::kRecipientShown:
            // Only text-mode reports need it; a refusal changes nothing else.
            reply = Command("AT^SSCONF=1\r\n", answer);
            if (reply == Reply::kRefused) reply = Reply::kOk;
            break;
        case SetUpStep::kReadRouting:
            reply = Command("AT+CNMI?\r\n", answer);
            if (reply == Reply::kOk && ReadNumbers(answer, "+CNMI:", setUp_.cnmi) != 5) reply = Reply::kNone;
            if (reply != Reply::kOk) {
                Trace("Delivery reports: AT+CNMI? not answered; set up at the next packet\n");
                return State::kUnknown;
            }
            if (mt_ < 0) mt_ = PlantIndications(setUp_.cnmi);
            break;
        case SetUpStep::kRoute: {
            const int (&cnmi)[5] = setUp_.cnmi;
            if (cnmi[0] != 0 && cnmi[3] == 1 && cnmi[1] == mt_) break;
            std::snprintf(command, sizeof command, "AT+CNMI=%d,%d,%d,1,%d\r\n", cnmi[0] == 0 ? 2 : cnmi[0], mt_,
                          cnmi[2], cnmi[4]);
            reply = Command(command, answer);
            if (reply == Reply::kRefused) {
                Trace("Delivery reports: the modem refuses %.*s; messages go without status reports\n",
                      static_cast<int>(std::strlen(command) - 2), command);
                return State::kRefused;
            }
            break;
        }
        case SetUpStep::kReadTextParameters:
            reply = Command("AT+CSMP?\r\n", answer);
            if (reply == Reply::kOk && ReadNumbers(answer, "+CSMP:", setUp_.csmp) != 4) setUp_.csmp[0] = 0x20;
            if (reply == Reply::kRefused) {
                setUp_.csmp[0] = 0x20;  // nothing to change
                reply = Reply::kOk;
            }
            break;
        case SetUpStep::kAskInText: {
            const int (&csmp)[5] = setUp_.csmp;
            if ((csmp[0] & 0x20) != 0) break;
            std::snprintf(command, sizeof command, "AT+CSMP=%d,%d,%d,%d\r\n", csmp[0] | 0x20, csmp[1], csmp[2],
                          csmp[3]);
            reply = Command(command, answer);
            if (reply == Reply::kRefused) {
                Trace("Delivery reports: text-mode messages go without them\n");
                reply = Reply::kOk;
            }
            break;
        }
        case SetUpStep::kDone:
            setUp_ = SetUpProgress{};  // the next set-up starts from the beginning
            Trace("Delivery reports: on\n");
            return State::kOn;
        }
        if (reply != Reply::kOk) return State::kUnknown;
        setUp_.step = static_cast<SetUpStep>(static_cast<int>(setUp_.step) + 1);
    }
}

// A report the modem routed while the line lost it (a purge, a dead line)
// was never acknowledged, and the modem then switched the routing off
// without the driver hearing of it: the routing is read every
// kRoutingReadMs, and put back when it is off. Off can also mean that the
// modem restarted without a word (autobauding): phase 2+ (AT+CSMS), which a
// switch-off leaves as it is, is then back at 0, and the restart is handed
// on as found.
void DeliveryReports::CheckRouting() noexcept {
    routingReadAt_ = os::GetTickCount();
    std::uint8_t answer[kAnswerSize];
    int cnmi[5] = {};
    if (Command("AT+CNMI?\r\n", answer) != Reply::kOk || ReadNumbers(answer, "+CNMI:", cnmi) != 5 ||
        (cnmi[3] == 1 && cnmi[0] != 0))
        return;
    int csms[5] = {};
    if (Command("AT+CSMS?\r\n", answer) == Reply::kOk && ReadNumbers(answer, "+CSMS:", csms) >= 1 && csms[0] == 0) {
        Trace("Delivery reports: routing off and phase 2+ off: the modem restarted\n");
        restartFound_(journal::Recorder::RestartSign::kFoundWithoutReports);
        return;
    }
    Trace("Delivery reports: the modem had stopped routing them; set up again\n");
    setUp_ = SetUpProgress{};
    state_ = SetUp();
}

// <mt> 0 with <ds> 0 is what a modem leaves when it switched the routing off
// (an acknowledgement too late, perhaps before the host restarted), and also
// its factory setting: then the plant's <mt> as remembered for the port
// stands. A modem this object saw restart has loaded its stored profile, and
// what it shows is the plant's; so is what any other modem shows.
int DeliveryReports::PlantIndications(const int (&cnmi)[5]) noexcept {
    const bool cleared = cnmi[1] == 0 && cnmi[3] == 0;
    if (cleared && !showsProfile_) {
        const int remembered = RememberedIndications(line_.PortName);
        if (remembered > 0) {
            Trace("Delivery reports: <mt> 0 with <ds> 0 as a routing switched off leaves it; the plant's <mt> %d kept\n",
                  remembered);
            return remembered;
        }
        return cnmi[1];
    }
    showsProfile_ = false;
    RememberIndications(line_.PortName, cnmi[1]);
    return cnmi[1];
}

void DeliveryReports::ModemRestarted() noexcept {
    restarted_ = true;
    showsProfile_ = true;
    ackOwed_ = false;  // a restarted modem awaits no acknowledgement
    ackUnanswered_ = false;
}

void DeliveryReports::AcknowledgementAnswered(bool taken) noexcept {
    ackUnanswered_ = false;
    if (taken || state_ != State::kOn) return;
    // Refused late: the modem had given up waiting and switched the
    // routing off. The next call that talks to the modem sets it up again.
    Trace("Delivery reports: acknowledged too late, the modem stopped routing them; set up again\n");
    setUp_ = SetUpProgress{};
    state_ = State::kUnknown;
}

void DeliveryReports::Reported(const sms::StatusReport& report, bool read) noexcept {
    ackOwed_ = true;
    reportAt_ = os::GetTickCount();
    if (!read) {
        ++unreadable_;
        Trace("+CDS not read as a status report\n");
        return;
    }
    if (waitingCount_ == kMostWaiting) {
        ++unreadable_;
        return;
    }
    waiting_[waitingCount_++] = report;
}

void DeliveryReports::Settle(bool talked) noexcept {
    if (talked) Acknowledge();
    for (int i = 0; i < waitingCount_; ++i) Journal(waiting_[i]);
    waitingCount_ = 0;
}

void DeliveryReports::Acknowledge() noexcept {
    // The acknowledgement's own answer may bring the report the modem held
    // behind the last one: acknowledged in turn, so none waits for the next
    // host call (the modem gives no other before it).
    if (ackUnanswered_) {
        // Its answer may still come (a modem busy with a command holds what
        // is typed)...
        if (link::Owes(line_, kAcknowledgementOwed)) return;
        // ...or the modem lost it: written again while the network may
        // still wait for it (later, routing found off is put back).
        ackUnanswered_ = false;
        ackOwed_ = static_cast<std::uint32_t>(os::GetTickCount() - reportAt_) < kAckRetryMs;
    }
    for (int n = 0; ackOwed_ && n < kMostWaiting; ++n) {
        ackOwed_ = false;
        std::uint8_t answer[kAnswerSize];
        const Reply reply = Command("AT+CNMA\r\n", answer, kAcknowledgementOwed);
        if (reply == Reply::kNoTime) {
            ackOwed_ = true;  // not written: in the next call
            return;
        }
        if (reply == Reply::kNone || reply == Reply::kOwed) {
            ackUnanswered_ = true;
            return;
        }
        // Refused: the modem expected no acknowledgement any more. It gave
        // up waiting (the network's time ran out while it was still busy
        // with a command), and with that switched the routing off (TC35
        // manual, AT+CNMA): set up again at once, so that the reports to
        // come are not lost as well.
        if (reply == Reply::kRefused && state_ == State::kOn) {
            Trace("Delivery reports: acknowledged too late, the modem stopped routing them; set up again\n");
            setUp_ = SetUpProgress{};
            state_ = SetUp();
        }
    }
}

void DeliveryReports::Journal(const sms::StatusReport& report) noexcept {
    Part* found = nullptr;
    // The newest part with the reference: references come round every 256
    // messages.
    for (int k = 1; k <= kRemembered && found == nullptr; ++k) {
        Part& p = sent_[(next_ - k + kRemembered) % kRemembered];
        if (p.awaited && p.reference == report.reference && SameRecipient(report.recipient, p.tele) &&
            OldEnough(p.sentAt, report))
            found = &p;
    }
    const sms::Delivery delivery = sms::DeliveryOf(report.status);
    journal::Recorder::Delivery d;
    d.state = delivery == sms::Delivery::kDelivered ? 0 : delivery == sms::Delivery::kStillTrying ? 1 : 2;
    d.status = report.status;
    d.meaning = sms::StatusMeaning(report.status);
    d.discharged = report.discharged;
    const std::int64_t sent = sms::SecondsOf(report.submitted);
    const std::int64_t done = sms::SecondsOf(report.discharged);
    d.seconds = sent >= 0 && done >= sent ? done - sent : -1;
    if (found == nullptr) {
        // Sent before this driver object knew of it (the HMI restarted since)
        // or by another program: journaled with the recipient and reference
        // the report names, which the journal's earlier "sent" line has too.
        Trace("Status report on reference %d: no message sent lately\n", report.reference);
        char number[kNumberSize];
        journal_.Reported(NumberOf(report.recipient, number), "", 0, 0, report.reference, d);
        return;
    }
    if (delivery == sms::Delivery::kStillTrying) {
        if (found->tryingJournaled) return;  // once, and the final report later
        found->tryingJournaled = true;
    } else {
        found->awaited = false;
        found->delivered = delivery == sms::Delivery::kDelivered;
    }
    // A long message has reached the phone when its last part has.
    int delivered = 0;
    for (const Part& p : sent_)
        if (p.message == found->message && p.delivered && p.parts == found->parts) ++delivered;
    d.wholeMessage = found->parts > 1 && found->delivered && delivered == found->parts;
    journal_.Reported(found->tele, found->text, found->part, found->parts, report.reference, d);
}

void DeliveryReports::Remember(const Outgoing& message, const journal::SendOutcome& outcome) noexcept {
    if (!Asked() || outcome.confirmed == 0) return;
    const int first = outcome.firstPart > 0 ? outcome.firstPart : 1;
    const unsigned id = MessageOf(message.tele, message.text, outcome.parts, first > 1);
    for (int i = 0; i < outcome.confirmed; ++i)
        Add(id, message.tele, message.text, first + i, outcome.parts, outcome.references[i], os::GetTickCount());
}

void DeliveryReports::RememberLate(const MessageId& m, int part, int reference, std::uint32_t sentAt) noexcept {
    if (!Asked()) return;
    Add(MessageOf(m.tele, m.body, m.parts, true), m.tele, m.body, part, m.parts, reference, sentAt);
}

unsigned DeliveryReports::MessageOf(const char* tele, const char* text, int parts, bool continues) noexcept {
    for (int k = 1; k <= kRemembered && continues; ++k) {
        const Part& p = sent_[(next_ - k + kRemembered) % kRemembered];
        if (p.message != 0 && p.parts == parts && std::strncmp(p.tele, tele, sizeof p.tele) == 0 &&
            std::strncmp(p.text, text, sizeof p.text) == 0)
            return p.message;
    }
    return ++messages_;
}

void DeliveryReports::Add(unsigned message, const char* tele, const char* text, int part, int parts,
                          int reference, std::uint32_t sentAt) noexcept {
    if (reference < 0) return;  // no reference named: no report can be matched to it
    Part& p = sent_[next_];
    next_ = (next_ + 1) % kRemembered;
    p = Part{};
    p.awaited = true;
    p.message = message;
    p.reference = static_cast<std::uint8_t>(reference);
    p.part = part;
    p.parts = parts;
    p.sentAt = sentAt;
    std::memcpy(p.tele, tele, strnlen(tele, sizeof p.tele - 1));
    std::memcpy(p.text, text, strnlen(text, sizeof p.text - 1));
}

}  // namespace vantor
