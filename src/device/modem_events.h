// What the modem says unasked, and the one place that hands each to the
// owner it concerns, as it is read, whatever dialogue runs then:
//   ^SYSSTART      it restarted (TC35 manual): the format keeper puts the
//                  host's format back, delivery reports are set up again,
//                  and nothing it owed from before will come. A restart an
//                  owner found from an answer (RestartHandler) is the same.
//   ^SMGO: <n>     its SIM store is full or has room again: traced
//   +CDS           a status report (TS 27.005 3.4.1): acknowledged and
//                  journaled by delivery reports
//   owed result    the final result of a command an earlier dialogue gave
//                  up on (link/owed_answers.h): a message's verdict goes to
//                  the sender, for the part whose Ctrl-Z it ends, and a part
//                  it confirms on to delivery reports
// Each is read into a typed record first. The owners only take note here;
// what they do on the line they do in their own dialogues.
#pragma once

#include "device/delivery_reports.h"
#include "device/format_keeper.h"
#include "device/restart_found.h"
#include "device/sender.h"
#include "link/unsolicited.h"

namespace vantor {

class ModemEvents {
public:
    ModemEvents(link::Line& line, FormatKeeper& format, DeliveryReports& deliveries, Sender& sender) noexcept
        : line_(line), format_(format), deliveries_(deliveries), sender_(sender) {}
    ModemEvents(const ModemEvents&) = delete;
    ModemEvents& operator=(const ModemEvents&) = delete;

    // The table the device's link::Line hands what it hears to.
    link::UnsolicitedTable Table() noexcept;
    // Where an owner hands a restart it found from an answer: handled as one
    // the modem announced.
    RestartFound RestartHandler() noexcept { return {Found, this}; }

private:
    using RestartSign = journal::Recorder::RestartSign;
    static void Found(void* owner, RestartSign sign) noexcept;
    void Restarted(RestartSign sign) noexcept;
    static void StartedUp(void* owner, link::Line& line, const char* text, std::size_t length) noexcept;
    static void StoreOverflow(void* owner, link::Line& line, const char* text, std::size_t length) noexcept;
    static void StatusReportLine(void* owner, link::Line& line, const char* text, std::size_t length) noexcept;
    static void AnyLine(void* owner, link::Line& line, const char* text, std::size_t length) noexcept;
    static void OwedResult(void* owner, link::Line& line, const link::OwedResult& result) noexcept;

    link::Line& line_;
    FormatKeeper& format_;
    DeliveryReports& deliveries_;
    Sender& sender_;
    // "+CDS: <length>" came: its PDU is the next line.
    bool reportPduNext_ = false;
};

}  // namespace vantor
