// The modem's local rate (TC35 manual 2.46, AT+IPR) as the commissioning
// check finds and sets it over a SerialProbe: which rates carry the link
// tests and a listing, and --fix-rate.
#pragma once

#include <string>
#include <vector>

#include "detect_report.h"
#include "serial_probe.h"

namespace vhost {

// Tries the rates the modem may answer at, from the fastest the driver opens
// down, until one passes (kRateTrialLinkTests link tests in a row, then one
// listing of read messages, which changes nothing): every rate of `bauds`
// when the modem autobauds or did not say, only its own when it is fixed.
// Fills facts.trials and facts.fastest. Only read commands are sent.
void TryRates(SerialProbe& port, const std::vector<int>& bauds, ModemFacts& facts);

// Writes AT+IPR=<target> (a command line of its own; no AT&W, which would
// store every other setting of the moment too), then opens the port afresh
// at the new rate (autobauding: at the rate it was talked to at) and runs
// the link tests, the listing and AT+IPR? there. When the modem does not
// answer reliably, the old setting is written at the new rate (the modem may
// hear what it cannot answer) and checked at the old one. `error` receives
// a refusal's result code.
FixOutcome FixRate(SerialProbe& port, const ModemFacts& facts, int target, std::string& error);

}  // namespace vhost
