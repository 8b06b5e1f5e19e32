// The host's message format put back after the modem restarted.
#include <cstdio>
#include <cstring>

#include "device/format_keeper.h"
#include "device/late_verdict.h"
#include "device/values.h"
#include "diag/trace.h"
#include "link/exchange.h"
#include "link/owed_answers.h"

namespace vantor {

// AT+CMGF=<format>. 1 when the modem took it.
int FormatKeeper::SetModemFormat(std::int32_t format) noexcept {
    std::uint8_t request[kAnswerSize] = {};
    std::int32_t length = std::snprintf(reinterpret_cast<char*>(request), 32, "AT+CMGF=%d\r\n",
                                        static_cast<int>(format));
    return link::Exchange(line_, request, &length);
}

void FormatKeeper::RestoreAfterRestart(bool linkAdmits) noexcept {
    if (!restartSeen_ || !linkAdmits) return;
    restartSeen_ = false;
    if (hostFormat_ < 0) {
        Trace("Modem restarted\n");
        journal_.Restarted(-1, sign_);
        return;
    }
    if (SetModemFormat(hostFormat_) == 1) {
        Trace("Modem restarted: message format %d restored\n", static_cast<int>(hostFormat_));
        journal_.Restarted(hostFormat_, sign_);
        msgFormat_ = hostFormat_;
        Known();
    } else {
        Trace("Modem restarted: message format %d not restored yet\n", static_cast<int>(hostFormat_));
        restartSeen_ = true;  // tried again with the next packet
    }
}

void FormatKeeper::Found(std::int8_t format) noexcept {
    Known();
    if (format != msgFormat_) Trace("Message format %d, as the modem has it\n", static_cast<int>(format));
    msgFormat_ = format;
    if (hostFormat_ != 1 || format != 0) return;
    // Text mode set, PDU mode found: the modem started again with its
    // factory settings and said nothing. Everything a restart undid is put
    // back (its owners hear of it), text mode here and now.
    Trace("Modem found in PDU mode where text mode was set: it restarted\n");
    restartFound_(RestartSign::kFoundInPduMode);  // the other owners, and this one
    ModemRestarted(RestartSign::kFoundInPduMode);
    if (SetModemFormat(1) != 1) return;  // put back with the next packet
    Trace("Modem restarted: message format 1 restored\n");
    journal_.Restarted(1, sign_);
    restartSeen_ = false;  // restored once, whichever way it was noticed
    msgFormat_ = 1;
    Known();
}

void FormatKeeper::KnowFormat(bool linkAdmits) noexcept {
    if (!linkAdmits || line_.HandleGeneration == 0 || knownOn_ == line_.HandleGeneration) return;
    std::uint8_t answer[kAnswerSize] = "AT+CMGF?\r\n";
    std::int32_t length = 10;
    std::int8_t format = -1;
    const at::Verdict verdict = link::Ask(line_, answer, &length, link::kAnswerLimitMs);
    answer[kAnswerSize - 1] = 0;
    if (verdict == at::Verdict::kDone && ParseFormat(reinterpret_cast<const char*>(answer), &format)) {
        Found(format);
    } else if (verdict != at::Verdict::kNotYet) {
        Known();  // a modem that will not say: the register stands, not asked again
    } else {
        // Unanswered: its late answer is nobody's, and the format is asked
        // again before the next listing or send.
        link::Owe(line_, kNothingOwed, link::kAnswerLimitMs);
    }
}

std::int8_t FormatKeeper::Read(std::int8_t format) noexcept {
    Found(format);
    return static_cast<std::int8_t>(msgFormat_);
}

bool FormatKeeper::RestoreTextMode() noexcept {
    if (hostFormat_ != 1) return false;
    std::uint8_t answer[kAnswerSize] = "AT+CMGF?\r\n";
    std::int32_t length = 10;
    if (link::Exchange(line_, answer, &length) != 1) return false;
    std::int8_t format = -1;
    if (!ParseFormat(reinterpret_cast<const char*>(answer), &format) || format != 0) return false;
    Found(format);
    return msgFormat_ == 1;
}

}  // namespace vantor
