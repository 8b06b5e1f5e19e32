#include "line_rate.h"

#include <algorithm>

#include "link/serial_port.h"

namespace vhost {
namespace {

// A listing of the read messages (PDU mode stat 1, text mode "REC READ"):
// answered from the store as it is, no message changes state.
std::string ReadListing(const ModemFacts& facts) {
    return facts.messageFormat == 1 ? "AT+CMGL=\"REC READ\"" : "AT+CMGL=1";
}

// Time for the listing: its bytes at `baud` (at most ~350 a message, 10 bits
// a byte), and the usual time for an answer.
DWORD ListingMs(const ModemFacts& facts, int baud) {
    const int messages = facts.storage ? facts.storage->used : 30;
    return kQueryMs + static_cast<DWORD>(messages) * 350u * 10u * 1000u / static_cast<DWORD>(baud);
}

// The link tests and the listing on the port as it is set.
RateTrial TrialAsSet(SerialProbe& port, int baud, const ModemFacts& facts) {
    RateTrial trial;
    trial.baud = baud;
    // An autobauding modem takes the rate from the first AT and may miss it.
    port.Ask("AT", kProbeMs);
    while (trial.linkTests < kRateTrialLinkTests && port.Ask("AT", kProbeMs).Ok()) ++trial.linkTests;
    if (trial.linkTests < kRateTrialLinkTests) return trial;
    const AtAnswer listing = port.Ask(ReadListing(facts), ListingMs(facts, baud));
    // Without its PIN the SIM lists nothing: a whole refusal shows the line
    // carried an answer.
    trial.listingOk = facts.sim.status == SimStatus::kReady ? ListingWhole(listing, facts.messageFormat != 1)
                                                             : listing.end != AtAnswer::End::kNone;
    return trial;
}

RateTrial Trial(SerialProbe& port, int baud, const ModemFacts& facts) {
    if (!port.SetBaud(baud)) return RateTrial{baud};
    return TrialAsSet(port, baud, facts);
}

}  // namespace

void TryRates(SerialProbe& port, const std::vector<int>& bauds, ModemFacts& facts) {
    std::vector<int> candidates;
    if (facts.localRate && *facts.localRate != 0) {
        candidates.push_back(*facts.localRate);
    } else {
        candidates = bauds;
    }
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [](int b) { return b > vantor::link::kMaxBaudRate; }),
                     candidates.end());
    std::sort(candidates.rbegin(), candidates.rend());
    for (const int baud : candidates) {
        facts.trials.push_back(Trial(port, baud, facts));
        if (facts.trials.back().Passed(kRateTrialLinkTests)) {
            facts.fastest = baud;
            return;
        }
    }
}

FixOutcome FixRate(SerialProbe& port, const ModemFacts& facts, int target, std::string& error) {
    if (!facts.localRate) return FixOutcome::kNoRateKnown;
    const int old = *facts.localRate;
    if (old == target) return FixOutcome::kAlready;
    for (const RateTrial& t : facts.trials) {
        if (t.baud == target && !t.Passed(kRateTrialLinkTests)) return FixOutcome::kNotTried;
    }
    const auto ipr = [](int rate) { return "AT+IPR=" + std::to_string(rate); };
    // A rate the modem answers at now.
    const int talk = facts.UseBaud();
    port.SetBaud(talk);
    port.Ask("AT", kProbeMs);
    const AtAnswer set = port.Ask(ipr(target), kQueryMs);
    if (set.end == AtAnswer::End::kError) {
        error = set.error;
        return FixOutcome::kRefused;
    }
    // OK, or no answer: the new rate may be in effect from here on. The port
    // is opened afresh at it, as the HMI will open it.
    const int now = target != 0 ? target : talk;
    const bool reopened = port.Reopen(now);
    if (reopened && TrialAsSet(port, now, facts).Passed(kRateTrialLinkTests) &&
        ParseIpr(port.Ask("AT+IPR?", kQueryMs)) == target)
        return FixOutcome::kDone;
    if (!reopened) return FixOutcome::kLeft;

    port.Ask(ipr(old), kQueryMs);
    const int back = old != 0 ? old : talk;
    port.SetBaud(back);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (port.Ask("AT", kProbeMs).Ok()) break;
    }
    if (ParseIpr(port.Ask("AT+IPR?", kQueryMs)) == old) return FixOutcome::kBroughtBack;
    return FixOutcome::kLeft;
}

}  // namespace vhost
