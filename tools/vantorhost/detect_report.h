// The commissioning check's arguments and the report it prints, in English or
// Chinese. Plain C++ (texts are UTF-8), so the native tests can check them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "modem_status.h"

namespace vhost {

enum class Language { kEnglish, kChinese };

// "COM1-COM32", "COM3,COM5-COM7", "5" ... -> port numbers 1..256 in the order
// given, without repeats. Empty optional on a malformed list.
std::optional<std::vector<int>> ParsePortList(const std::string& text);
// "9600,19200" -> baud rates (300 .. 460800) in the order they are tried:
// those the driver opens first, in the order given, then the faster ones, so
// that an autobauding modem is found at a rate the driver can use.
std::optional<std::vector<int>> ParseBaudList(const std::string& text);

// The first line: what will be searched. `fixRate`: the rate --fix-rate
// will set (0 autobauding), when given; otherwise the check only reads.
std::string SearchLine(const std::string& ports, const std::vector<int>& bauds, Language language,
                       std::optional<int> fixRate = std::nullopt);

// "57600" -> 57600: the rates --fix-rate sets, 0 (autobauding) or a fixed rate
// of the TC35 (manual 2.46) that the driver opens and a PC's serial port
// offers: 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600.
std::optional<int> ParseFixRate(const std::string& text);

// How long the driver's dialogue for a PDU listing of ten short messages holds
// the host at `baud`: each exchange writes, pauses kPollMs, reads every kPollMs
// and keeps the pause after the read that completes it; the modem's answer
// (echo, ten entries, OK) is kTenMessageListingBytes at 10 bits a byte.
// scripts/bench measures the same listing against this floor.
inline constexpr int kTenMessageListingBytes = 1222;
// A rate passes its trial with this many link tests in a row and one listing.
inline constexpr int kRateTrialLinkTests = 5;
int ListingBlockMs(int baud);

// One line for a port that exists but gave no modem.
enum class PortOutcome { kNoAnswer, kBusy, kOpenFailed };
std::string PortLine(const std::string& port, PortOutcome outcome, unsigned long error, Language language);

// When not one of the ports exists on this computer.
std::string NoPortLine(const std::string& ports, Language language);

// The block for a modem that answered: identity, SIM, signal, network,
// service centre, message format, and what to do about each problem.
std::string ModemBlock(const ModemFacts& facts, Language language);

// What --fix-rate did, one sentence each (see detect.cpp, FixRate).
enum class FixOutcome {
    kAlready,       // the modem was set so already: nothing written
    kNotTried,      // the target rate failed its trial: nothing written
    kNoRateKnown,   // no answer to AT+IPR?: nothing written
    kRefused,       // the modem answered AT+IPR=<rate> with an error: nothing changed
    kDone,          // set, and the modem answers at the new rate
    kBroughtBack,   // no reliable answer at the new rate; the old setting is back
    kLeft,          // no reliable answer at the new rate, nor at the old one
};
std::string FixLine(const ModemFacts& facts, int target, FixOutcome outcome, const std::string& error,
                    Language language);

// The closing sentence with the options to use. `usable` is set when a modem
// can send messages as it stands.
std::string Conclusion(const std::vector<ModemFacts>& modems, const std::string& ports,
                       const std::vector<int>& bauds, Language language, bool* usable);

}  // namespace vhost
