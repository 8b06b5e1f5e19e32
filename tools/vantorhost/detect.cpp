/*
 * Runs the detect command. It reads three options, then goes through the ports in list order. For
 * each port it opens it, finds the first rate at which AT is answered, questions the modem, tries
 * its rates and prints one block for it. All parsing and wording come from detect_report; this
 * file only orders the probes and the output. With --fix-rate it stops at the first modem found
 * and returns the outcome of setting its rate. Otherwise it ends with a conclusion whose usable
 * flag becomes the exit status.
 */
#include "detect.h"

#include <windows.h>

#include <optional>

#include "console_text.h"
#include "detect_report.h"
#include "line_rate.h"
#include "serial_probe.h"

namespace vhost {
namespace {

// The rates the TC35 recognises by autobauding, the usual ones first; 115200,
// which the driver does not open, last (ParseBaudList keeps it there).
const char kDefaultBauds[] = "9600,19200,38400,57600,4800,2400,1200,115200";
// Expands to ports 1 to 32. A port missing from the computer is skipped without a line.
const char kDefaultPorts[] = "COM1-COM32";

// Sends one query per fact, in a fixed order, each with the kQueryMs limit. The service-centre
// answer is kept both parsed and as its error text, so the report can say why it was not readable.
ModemFacts Question(SerialProbe& port, const std::string& name, int baud) {
    ModemFacts facts;
    facts.port = name;
    facts.baud = baud;
    facts.manufacturer = FirstLine(port.Ask("AT+CGMI", kQueryMs));
    facts.model = FirstLine(port.Ask("AT+CGMM", kQueryMs));
    facts.sim = ParseCpin(port.Ask("AT+CPIN?", kQueryMs));
    facts.signal = ParseCsq(port.Ask("AT+CSQ", kQueryMs));
    facts.registration = ParseCreg(port.Ask("AT+CREG?", kQueryMs));
    const AtAnswer csca = port.Ask("AT+CSCA?", kQueryMs);
    facts.serviceCentre = ParseCsca(csca);
    facts.serviceCentreError = csca.error;
    facts.messageFormat = ParseCmgf(port.Ask("AT+CMGF?", kQueryMs));
    facts.storage = ParseCpms(port.Ask("AT+CPMS?", kQueryMs));
    facts.localRate = ParseIpr(port.Ask("AT+IPR?", kQueryMs));
    return facts;
}

// The first baud rate at which the modem answers AT, in the list's order (the
// rates the driver opens first). Two tries each: after power-up the TC35
// takes its rate from the first AT and may miss it.
int AnsweringBaud(SerialProbe& port, const std::vector<int>& bauds) {
    // A rate the port cannot be set to is skipped. Returns 0 when no rate answered, and the caller
    // checks for that. Example: with 9600,19200 and a modem fixed at 19200, both tries at 9600
    // fail and the first AT at 19200 returns 19200.
    for (const int baud : bauds) {
        if (!port.SetBaud(baud)) continue;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (port.Ask("AT", kProbeMs).Ok()) return baud;
        }
    }
    return 0;
}

}  // namespace

// An option given as the last word has no value and falls into the error branch: "--ports" alone
// gives the usage text and exit 2. A repeated option takes its last value.
int RunDetect(const std::vector<std::string>& args) {
    std::string portsText = kDefaultPorts;
    std::string baudsText = kDefaultBauds;
    std::optional<std::string> fixText;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--ports" && hasValue) portsText = args[++i];
        else if (args[i] == "--bauds" && hasValue) baudsText = args[++i];
        else if (args[i] == "--fix-rate" && hasValue) fixText = args[++i];
        else {
            SayErr({"vantorhost detect: unknown argument " + Utf8(args[i]) +
                        "\nusage: vantorhost detect [--ports COM1-COM32] [--bauds 9600,19200,...] [--fix-rate 57600|0]\n",
                    "vantorhost detect：未知参数 " + Utf8(args[i]) +
                        "\n用法：vantorhost detect [--ports COM1-COM32] [--bauds 9600,19200,...] [--fix-rate 57600|0]\n"});
            return 2;
        }
    }
    const auto ports = ParsePortList(portsText);
    const auto bauds = ParseBaudList(baudsText);
    // fixRate is empty both when the option is absent and when it is bad; fixText tells the two
    // apart in the test below.
    const auto fixRate = fixText ? ParseFixRate(*fixText) : std::nullopt;
    if (!ports || !bauds || (fixText && !fixRate)) {
        // Names only the first bad option, checked in the order ports, bauds, fix-rate.
        const std::string bad = Utf8(!ports ? "--ports " + portsText
                                     : !bauds ? "--bauds " + baudsText
                                              : "--fix-rate " + *fixText);
        SayErr({"vantorhost detect: bad " + bad +
                    " (e.g. --ports COM1-COM8,COM12 --bauds 9600,19200 --fix-rate 57600; --fix-rate takes 0 "
                    "or 300-57600 as the TC35 fixes it)\n",
                "vantorhost detect：参数错误 " + bad +
                    "（例如 --ports COM1-COM8,COM12 --bauds 9600,19200 --fix-rate 57600；--fix-rate 取 0 "
                    "或 TC35 可固定的 300-57600）\n"});
        return 2;
    }
    const Language language = ConsoleLanguage();
    OutUtf8(SearchLine(portsText, *bauds, language, fixRate));

    std::vector<ModemFacts> modems;
    int existing = 0;
    // existing counts the ports that exist (busy, failed or opened). Missing ports are not
    // counted, so NoPortLine is printed only when none of the listed ports exists.
    for (const int number : *ports) {
        const std::string name = "COM" + std::to_string(number);
        SerialProbe port;
        unsigned long error = 0;
        switch (port.OpenPort(number, error)) {
            case SerialProbe::Open::kMissing: continue;
            case SerialProbe::Open::kBusy:
                ++existing;
                OutUtf8(PortLine(name, PortOutcome::kBusy, error, language));
                continue;
            case SerialProbe::Open::kFailed:
                ++existing;
                OutUtf8(PortLine(name, PortOutcome::kOpenFailed, error, language));
                continue;
            case SerialProbe::Open::kOpened: ++existing; break;
        }
        const int baud = AnsweringBaud(port, *bauds);
        if (baud == 0) {
            OutUtf8(PortLine(name, PortOutcome::kNoAnswer, 0, language));
            continue;
        }
        modems.push_back(Question(port, name, baud));
        // The record is questioned and rate-tried before it is printed, so ModemBlock prints all
        // of it in one block.
        TryRates(port, *bauds, modems.back());
        OutUtf8(ModemBlock(modems.back(), language));
        if (fixRate) {
            // Only the first modem found is set.
            std::string refusal;
            const FixOutcome outcome = FixRate(port, modems.back(), *fixRate, refusal);
            OutUtf8(FixLine(modems.back(), *fixRate, outcome, refusal, language));
            // Returns from inside the loop, so later ports are not probed. kDone and kAlready give
            // 0; every other outcome gives 1.
            return outcome == FixOutcome::kDone || outcome == FixOutcome::kAlready ? 0 : 1;
        }
    }
    if (existing == 0) OutUtf8(NoPortLine(portsText, language));
    bool usable = false;
    // Conclusion sets usable, and that alone chooses exit 0 or 1 when --fix-rate was not given.
    OutUtf8(Conclusion(modems, portsText, *bauds, language, &usable));
    return usable ? 0 : 1;
}

}  // namespace vhost
