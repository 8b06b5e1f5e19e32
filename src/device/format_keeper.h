// The message format the host chose, kept on a modem that restarts (a
// brown-out, a watchdog): it comes back with the settings of its stored
// profile, echo on and the message format as stored (PDU mode unless
// saved). The echo rule of the link learns the echo again; the format the
// host chose is put back here, once, and nothing the host did not choose is
// written.
//
// State: the format the host last set on the modem, changed by the host's
// CMGF write (HostChose) and by nothing else; whether a restart the modem
// announced (device/modem_events.h) still wants the format put back;
// MsgFormat, the register, follows what the modem was set to.
#pragma once

#include <cstdint>

#include "device/restart_found.h"
#include "journal/recorder.h"
#include "link/serial_port.h"

namespace vantor {

class FormatKeeper {
public:
    using RestartSign = journal::Recorder::RestartSign;

    FormatKeeper(link::Line& line, journal::Recorder& journal, std::int32_t& msgFormat) noexcept
        : line_(line), journal_(journal), msgFormat_(msgFormat) {}

    // Where a restart found from an answer is handed (modem_events.h).
    void ReportRestartsTo(RestartFound found) noexcept { restartFound_ = found; }

    // The modem took AT+CMGF=<format> from the host.
    void HostChose(std::int32_t format) noexcept {
        msgFormat_ = hostFormat_ = format;
        Known();
    }

    // The modem restarted (it said "^SYSSTART", or an answer showed it) and
    // forgot what was not saved.
    void ModemRestarted(RestartSign sign) noexcept {
        restartSeen_ = true;
        sign_ = sign;
        knownOn_ = 0;
    }
    // A restart is known whose format has not been put back yet.
    bool RestartPending() const noexcept { return restartSeen_; }

    // After a restart: the host's format is put back, once (tried again
    // with the next call while the modem refuses it). Not while the link is
    // held for its tests (`linkAdmits` false).
    void RestoreAfterRestart(bool linkAdmits) noexcept;

    // Before a listing or a send: the modem's format, when it has not been
    // read or written since the port opened (an earlier run may have left
    // the modem in text mode, a restart nobody heard in PDU mode): AT+CMGF?,
    // once. The register follows the modem, so that no command of one
    // format goes to a modem in the other; PDU mode where the host chose
    // text mode is a restart found, and text mode is put back. A query the
    // modem leaves unanswered is owed (its late answer is nobody's) and
    // asked again before the next listing or send.
    void KnowFormat(bool linkAdmits) noexcept;

    // The host's read of the format got `format` from the modem. PDU mode
    // where the host chose text mode is a restart found: text mode is put
    // back. The format the modem is in then, which the host sees.
    std::int8_t Read(std::int8_t format) noexcept;

    // A text-mode command was refused. A modem that restarted without being
    // heard doing so is back in PDU mode: when it says so and the host chose
    // text mode, text mode is put back. True then: the command may be tried
    // again.
    bool RestoreTextMode() noexcept;

private:
    int SetModemFormat(std::int32_t format) noexcept;
    // The modem said it is in `format`: the register follows it, and a
    // modem found in PDU mode where the host chose text mode restarted.
    void Found(std::int8_t format) noexcept;
    void Known() noexcept { knownOn_ = line_.HandleGeneration; }

    link::Line& line_;
    journal::Recorder& journal_;
    std::int32_t& msgFormat_;
    RestartFound restartFound_;
    std::int32_t hostFormat_ = -1;  // -1: the host set none yet
    bool restartSeen_ = false;
    RestartSign sign_ = RestartSign::kAnnounced;
    // The opening of the port (its HandleGeneration) on which the modem's
    // format was last read or written; 0: not since it opened or restarted.
    std::uint32_t knownOn_ = 0;
};

}  // namespace vantor
