// Status reports: did the message reach the phone? With the setting on
// (journal/settings.h DeliveryReports), every message asks the service
// centre for a report (TP-SRR in PDU mode, AT+CSMP's first octet in text
// mode), the modem is set up to hand reports to the line (AT+CSMS=1,
// AT+CNMI <ds> 1, keeping the other values as the modem has them), each
// report read is acknowledged (AT+CNMA) and journaled against the message
// it is on: delivered, still trying, or not delivered and why.
//
// State: whether the modem is set up (again after a restart, or after it
// switched the routing off for a report acknowledged too late), the parts
// sent lately with their references, for the reports to come, and the
// reports read (device/modem_events.h hands each over as it is read) until
// they are acknowledged and journaled.
#pragma once

#include <cstdint>

#include "device/late_verdict.h"
#include "device/outgoing.h"
#include "device/restart_found.h"
#include "device/unfinished_send.h"
#include "journal/recorder.h"
#include "journal/send_outcome.h"
#include "link/serial_port.h"
#include "sms/status_report.h"

namespace vantor {

class DeliveryReports {
public:
    DeliveryReports(link::Line& line, journal::Recorder& journal) noexcept : line_(line), journal_(journal) {}

    // --- what the modem said, as it is read ---
    // It restarted: back at its factory settings, no routing known, no
    // acknowledgement awaited.
    void ModemRestarted() noexcept;
    // A status report (+CDS): it awaits its acknowledgement, and is
    // journaled when the packet ends. `read` false: it did not read as a
    // report (acknowledged all the same, and counted).
    void Reported(const sms::StatusReport& report, bool read) noexcept;
    // The owed answer to an AT+CNMA came: `taken` OK, else refused.
    void AcknowledgementAnswered(bool taken) noexcept;

    // Where a restart found from an answer is handed (modem_events.h).
    void ReportRestartsTo(RestartFound found) noexcept { restartFound_ = found; }

    // A host call begins: the reports' exchanges in it get kCallBudgetMs
    // (delivery_reports.cpp) between them.
    void CallStarted() noexcept { spentMs_ = 0; }

    // Messages ask for a report now: the setting is on and the modem took
    // the set-up.
    bool Asked() const noexcept { return state_ == State::kOn; }

    // After a packet that talked to the modem and got its answer: with the
    // setting on, the modem is set up once after the port opened, and again
    // after a restart or a routing it switched off, which is looked for
    // every ten minutes. Not while the link is held for its tests, nor in a
    // send (`sending`): a send goes without a report until a poll has set
    // the modem up.
    void KeepSetUp(bool linkAdmits, bool sending) noexcept;

    // After the packet's dialogues: a report read is acknowledged (only in
    // a call that talked to the modem: a kept value's read or write writes
    // nothing, also not an acknowledgement written again), and the reports
    // read are journaled against the parts they are on.
    void Settle(bool talked) noexcept;
    // Between two dialogues of a packet (the attempts of a send): a report
    // read is acknowledged at once, since the network waits for that only
    // some seconds; it is journaled when the packet ends, once the send has
    // remembered its parts. An acknowledgement the modem refuses (it gave up
    // waiting and stopped routing reports) sets it up again at once; a
    // set-up command left unanswered is owed, so its late answer is read as
    // no attempt's.
    void Acknowledge() noexcept;

    // Before a text-mode send with the setting off: what a set-up left in
    // the modem that would still ask for reports is put back, once after
    // the port opened.
    void BeforeTextSend() noexcept;

    // The parts a send confirmed, for the reports to come. A send that
    // resumed a message goes on with the parts remembered of it.
    void Remember(const Outgoing& message, const journal::SendOutcome& outcome) noexcept;
    // Part `part` of `message`, which an earlier send left with its outcome
    // unknown, confirmed late with reference `reference`; its Ctrl-Z was at
    // tick count `sentAt`.
    void RememberLate(const MessageId& message, int part, int reference, std::uint32_t sentAt) noexcept;

    // Parts remembered: the last kRemembered, far more than go out between
    // a send and its report.
    static constexpr int kRemembered = 32;

private:
    enum class State { kUnknown, kOn, kRefused, kOff };
    struct Part {
        bool awaited = false;
        bool tryingJournaled = false;
        bool delivered = false;
        unsigned message = 0;  // the send it went out in: the parts of one message share it
        std::uint8_t reference = 0;
        int part = 1;
        int parts = 1;
        std::uint32_t sentAt = 0;  // tick count when it was sent
        char tele[kTeleSize] = {};
        char text[sms::kBodySize] = {};
    };

    // OK, an error, owed on the line, no answer, not written (the call's
    // time for reports is spent).
    enum class Reply { kOk, kRefused, kOwed, kNone, kNoTime };
    static bool Answered(Reply r) noexcept { return r == Reply::kOk || r == Reply::kRefused; }
    // The set-up's steps, in order; a set-up cut short goes on at its step.
    enum class SetUpStep { kPhase, kRecipientShown, kReadRouting, kRoute, kReadTextParameters, kAskInText, kDone };
    struct SetUpProgress {
        SetUpStep step = SetUpStep::kPhase;
        int cnmi[5] = {};  // AT+CNMI? as read
        int csmp[5] = {};  // AT+CSMP? as read
    };
    // The set-up; kUnknown when the modem did not answer (tried again at
    // the next packet).
    State SetUp() noexcept;
    void CheckRouting() noexcept;
    bool PutBack() noexcept;
    // The message a part belongs to: with `continues`, the newest one
    // remembered of that number, text and parts, when there is one.
    unsigned MessageOf(const char* tele, const char* text, int parts, bool continues) noexcept;
    void Add(unsigned message, const char* tele, const char* text, int part, int parts, int reference,
             std::uint32_t sentAt) noexcept;
    // <mt> for the set-up's AT+CNMI, from the modem's values as read and
    // what is remembered for the port (device/plant_indications.h).
    int PlantIndications(const int (&cnmi)[5]) noexcept;
    // One command and its answer, within what is left of the call's time for
    // reports; one not answered is owed under `owedTag`.
    Reply Command(const char* command, std::uint8_t (&answer)[kAnswerSize],
                  std::uint32_t owedTag = kNothingOwed) noexcept;
    void Journal(const sms::StatusReport& report) noexcept;

    // Reports read, until the packet journals them; one that does not fit
    // is counted with the unreadable ones.
    static constexpr int kMostWaiting = 8;

    link::Line& line_;
    journal::Recorder& journal_;
    RestartFound restartFound_;
    State state_ = State::kUnknown;
    bool restarted_ = false;  // the modem restarted since the last set-up
    bool showsProfile_ = false;  // ...and <mt> was not learned since: it shows its stored profile
    bool ackOwed_ = false;    // the modem awaits AT+CNMA for the last report
    // An AT+CNMA went unanswered (a modem still busy with a command loses
    // or holds what is typed): its answer is owed on the line; when none
    // comes, the acknowledgement is written again.
    bool ackUnanswered_ = false;
    bool putBack_ = false;         // reports off: the modem's settings for them put back...
    std::uint32_t putBackOn_ = 0;  // ...on this opening of the line (its HandleGeneration)
    std::uint32_t reportAt_ = 0;  // tick count when the last report was read
    sms::StatusReport waiting_[kMostWaiting];
    int waitingCount_ = 0;
    int unreadable_ = 0;
    std::uint32_t openingSeen_ = 0;  // the line's HandleGeneration at the last set-up
    std::uint32_t settingReadAt_ = 0;
    std::uint32_t routingReadAt_ = 0;
    int mt_ = -1;  // AT+CNMI <mt> as the plant has it, learned at the first set-up since the modem (re)started
    SetUpProgress setUp_;
    std::uint32_t spentMs_ = 0;  // this call's time in the reports' exchanges
    Part sent_[kRemembered];
    int next_ = 0;
    unsigned messages_ = 0;
};

}  // namespace vantor
