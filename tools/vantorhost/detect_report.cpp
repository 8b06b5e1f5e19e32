/*
 * Turns detect's arguments, and the facts gathered from a modem, into checked values and report
 * text in English or Chinese. The three parsers return an empty optional on any bad item, so
 * detect can name the bad option. The text helpers choose a language with T and format one fact
 * each. ModemBlock puts one modem's block together from them. Conclusion picks the first modem
 * with no problem; failing that, it names the first problem of the first modem found; failing
 * that, it says none answered. ListingBlockMs estimates how long a ten-message listing holds the
 * HMI, which the closing sentences quote.
 */
#include "detect_report.h"

#include "link/chat.h"
#include "link/serial_port.h"

#include "text_format.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace vhost {
namespace {

// Any language other than Chinese gets the English text.
const char* T(Language language, const char* english, const char* chinese) {
    return language == Language::kChinese ? chinese : english;
}

// getline drops a trailing empty field, so one is added back when the text ends with the
// separator. "1,2," gives "1", "2", "", and the empty item then fails in Whole, so a trailing
// comma is refused. Empty text gives no parts, which the list parsers refuse as an empty list.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// Accepts digits only (no sign or spaces) and at most seven of them, so atoi cannot overflow an
// int before the range check. "0057600" is seven digits and gives 57600; "12a" is refused.
std::optional<int> Whole(const std::string& text, int low, int high) {
    if (text.empty() || text.size() > 7) return std::nullopt;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    const int value = std::atoi(text.c_str());
    if (value < low || value > high) return std::nullopt;
    return value;
}

// "COM12" or "12" -> 12.
std::optional<int> PortNumber(std::string text) {
    // The prefix is stripped only from text longer than three characters, and only in all capitals
    // or all lower case. So "COM" alone, or "Com5", reaches Whole with letters in it and is
    // refused.
    if (text.size() > 3 && (text.compare(0, 3, "COM") == 0 || text.compare(0, 3, "com") == 0)) text = text.substr(3);
    return Whole(text, 1, 256);
}

std::string BaudText(const std::vector<int>& bauds) {
    std::string text;
    for (const int b : bauds) text += (text.empty() ? "" : ", ") + std::to_string(b);
    return text;
}

std::string Field(const char* label, const std::string& value) { return std::string("  ") + label + value + "\n"; }

// A status outside the listed ones shows the modem's code, or "no answer" when it gave none.
std::string SimText(const SimReport& sim, Language l) {
    switch (sim.status) {
        case SimStatus::kReady: return T(l, "ready", "就绪");
        case SimStatus::kPinNeeded: return T(l, "PIN needed (SIM PIN)", "需要输入 PIN 码 (SIM PIN)");
        case SimStatus::kPukNeeded: return T(l, "PIN blocked, PUK needed (SIM PUK)", "PIN 码已锁，需要 PUK 码 (SIM PUK)");
        case SimStatus::kOtherCode: return T(l, "waiting for a password: ", "等待输入密码：") + sim.code;
        case SimStatus::kAbsent: return T(l, "no SIM card (", "未插入 SIM 卡 (") + sim.code + ")";
        case SimStatus::kFailure: return T(l, "SIM card fault (", "SIM 卡故障 (") + sim.code + ")";
        case SimStatus::kNoSimOrFailure:
            return T(l, "no SIM card, or a SIM the modem cannot use (", "未插入 SIM 卡或 SIM 卡不可用 (") + sim.code +
                   ")";
        case SimStatus::kUnknown: break;
    }
    return sim.code.empty() ? T(l, "no answer", "无应答") : T(l, "unknown answer: ", "无法识别的应答：") + sim.code;
}

// rssi 0 and 31 are the open-ended ends of the AT+CSQ scale, so they are shown as bounds, not as
// one dBm value.
std::string SignalText(const std::optional<Signal>& signal, Language l) {
    if (!signal) return T(l, "no answer", "无应答");
    if (!signal->Known()) return T(l, "no signal (unknown, AT+CSQ 99)", "无信号（未知，AT+CSQ 99）");
    std::string level = signal->rssi == 0 ? "<= -113 dBm" : signal->rssi == 31 ? ">= -51 dBm"
                                                                                : Format("%d dBm", signal->Dbm());
    return level + Format(T(l, ", %d of 5 bars (AT+CSQ %d)", "，%d/5 格（AT+CSQ %d）"), signal->Bars(),
                          signal->rssi);
}

std::string RegistrationText(const std::optional<Registration>& r, Language l) {
    if (!r) return T(l, "no answer", "无应答");
    switch (*r) {
        case Registration::kHome: return T(l, "registered, home network", "已注册，本地网络");
        case Registration::kRoaming: return T(l, "registered, roaming", "已注册，漫游");
        case Registration::kSearching: return T(l, "not registered, searching", "未注册，正在搜索网络");
        case Registration::kDenied: return T(l, "registration denied", "注册被拒绝");
        case Registration::kNotSearching: return T(l, "not registered, not searching", "未注册，未搜索网络");
        case Registration::kUnknown: break;
    }
    return T(l, "unknown", "未知");
}

// Three cases: no parsed answer shows the error text, or "no answer" if there is none; a parsed
// answer with an empty number is "not set"; otherwise the number and its type are shown.
std::string CentreText(const ModemFacts& f, Language l) {
    if (!f.serviceCentre) {
        if (!f.serviceCentreError.empty()) return T(l, "not readable (", "无法读取 (") + f.serviceCentreError + ")";
        return T(l, "no answer", "无应答");
    }
    if (f.serviceCentre->number.empty()) return T(l, "not set", "未设置");
    return f.serviceCentre->number + Format(T(l, " (type %d)", "（类型 %d）"), f.serviceCentre->type);
}

// Any value other than 0 is shown as text mode.
std::string FormatText(const std::optional<int>& cmgf, Language l) {
    if (!cmgf) return T(l, "no answer", "无应答");
    return *cmgf == 0 ? T(l, "0 (PDU mode)", "0（PDU 模式）") : T(l, "1 (text mode)", "1（文本模式）");
}

std::string StorageText(const std::optional<Storage>& storage, Language l) {
    if (!storage) return T(l, "no answer", "无应答");
    return Format(T(l, "%d of %d in use (%s)", "已用 %d 条，共 %d 条（%s）"), storage->used, storage->total,
                  storage->memory.c_str());
}

// "0.23 s" for a time in milliseconds.
std::string Seconds(int ms, Language l) {
    const int centis = (ms + 5) / 10;
    return Format(T(l, "%d.%02d s", "%d.%02d 秒"), centis / 100, centis % 100);
}

std::string LocalRateText(const std::optional<int>& rate, Language l) {
    if (!rate) return T(l, "no answer to AT+IPR?", "AT+IPR? 无应答");
    if (*rate == 0) return T(l, "autobauding (AT+IPR=0)", "自动识别波特率（AT+IPR=0）");
    return Format(T(l, "fixed at %d baud (AT+IPR=%d, kept when the modem is switched off)",
                    "固定为 %d 波特（AT+IPR=%d，断电后仍保持）"),
                  *rate, *rate);
}

// What the local rate setting costs, and the command that changes it.
std::string LocalRateNote(const ModemFacts& f, Language l) {
    // The comparison with 0 is true only when the optional holds 0. An empty optional falls
    // through to the next test, which also needs a value, and so gives no note.
    if (f.localRate == 0) {
        // TC35 manual 2.46.1, "Restrictions on autobauding operation".
        std::string note = T(l, "  Note: an autobauding modem shows no ^SYSSTART when it restarts, so the driver learns "
                                "of a restart only from the next answer that shows it, and every poll runs at "
                                "whatever rate the HMI is set to.",
                             "  提示：自动识别波特率的调制解调器重启时不发出 ^SYSSTART，驱动只能从下一个显示出重启的应答中发现它；"
                             "并且每次轮询都按 HMI 设置的波特率进行。");
        // Only a rate that passed is worth fixing.
        if (f.fastest != 0)
            note += Format(T(l, " Fix the rate:  vantorhost detect --fix-rate %d", "请固定波特率：  vantorhost detect --fix-rate %d"),
                           f.fastest);
        return note + "\n";
    }
    // Any fixed rate below kMaxBaudRate gets the suggestion to fix it at kMaxBaudRate; a rate at
    // or above it gets no note.
    if (f.localRate && *f.localRate < vantor::link::kMaxBaudRate) {
        return Format(T(l, "  Note: every poll runs at %d baud; a faster fixed rate shortens each one:  "
                           "vantorhost detect --fix-rate %d  (sets it and checks the modem answers there)\n",
                        "  提示：每次轮询都以 %d 波特进行；更高的固定波特率可缩短每次轮询：  "
                        "vantorhost detect --fix-rate %d（设置后检查调制解调器是否在该波特率应答）\n"),
                      *f.localRate, vantor::link::kMaxBaudRate);
    }
    return {};
}

// Three cases: passed; stopped during the link tests, which names the first one unanswered (with 2
// answered of 5 wanted, "link test 3 of 5"); or all link tests answered but the listing
// incomplete.
std::string TrialText(const RateTrial& t, int linkTestsWanted, Language l) {
    if (t.Passed(linkTestsWanted))
        return Format(T(l, "%d link tests and a listing, no error", "%d 次链路测试和一次读取短信列表，无错误"),
                      linkTestsWanted);
    if (t.linkTests < linkTestsWanted)
        return Format(T(l, "link test %d of %d not answered", "第 %d 次链路测试（共 %d 次）无应答"), t.linkTests + 1,
                      linkTestsWanted);
    return Format(T(l, "%d link tests answered, the listing did not come whole",
                    "%d 次链路测试有应答，短信列表不完整"),
                  linkTestsWanted);
}

// The part of the closing sentence that says what the rate costs each poll.
std::string BlockedText(int baud, Language l) {
    // At 9600 the comparison with 9600 would repeat the same time, so only one figure is printed.
    if (baud == 9600)
        return Format(T(l, " (a 10-message listing holds the HMI %s at 9600 baud)",
                        "（读取 10 条短信时 HMI 等待 %s，9600 波特）"),
                      Seconds(ListingBlockMs(9600), l).c_str());
    return Format(T(l, " (a 10-message listing holds the HMI %s at %d baud, %s at 9600)",
                    "（读取 10 条短信时 HMI 等待 %s（%d 波特），9600 波特时 %s）"),
                  Seconds(ListingBlockMs(baud), l).c_str(), baud, Seconds(ListingBlockMs(9600), l).c_str());
}

// A value outside the listed problems gives an empty string.
std::string ProblemText(Problem p, Language l) {
    switch (p) {
        case Problem::kUnreliable:
            return Format(T(l, "no rate up to %d baud carried %d link tests and a listing without error: check the "
                               "cable, its length and the modem's power supply",
                            "在 %d 波特及以下没有一个波特率能无错误地完成 %d 次链路测试和一次短信列表：请检查电缆、"
                            "电缆长度和调制解调器电源"),
                          vantor::link::kMaxBaudRate, kRateTrialLinkTests);
        case Problem::kBaudTooHigh:
            // AT+IPR keeps its rate across power cycles (TC35 manual, AT+IPR).
            return Format(T(l, "the driver opens the port at %d baud at most: set the modem to %d or lower "
                               "(AT+IPR=%d, or AT+IPR=0 to autobaud)",
                            "驱动程序最高以 %d 波特打开串口：请把调制解调器设为 %d 或更低"
                            "（AT+IPR=%d，或 AT+IPR=0 自动识别波特率）"),
                          vantor::link::kMaxBaudRate, vantor::link::kMaxBaudRate, vantor::link::kMaxBaudRate);
        case Problem::kNoSim:
            return T(l, "insert a working SIM card (power the modem off first)", "插入可用的 SIM 卡（先关闭调制解调器电源）");
        case Problem::kSimPin:
            return T(l, "switch the SIM's PIN request off in a mobile phone: the driver enters no PIN",
                     "请在手机上关闭 SIM 卡的 PIN 码请求：驱动程序不会输入 PIN 码");
        case Problem::kSimPuk:
            return T(l, "unblock the SIM with its PUK in a mobile phone and switch the PIN request off",
                     "请在手机上用 PUK 码解锁 SIM 卡并关闭 PIN 码请求");
        case Problem::kSimOther:
            return T(l, "the SIM waits for a password: check the SIM in a mobile phone", "SIM 卡在等待密码：请在手机上检查该 SIM 卡");
        case Problem::kNotRegistered:
            return T(l, "the modem is not in the network: check the SIM's subscription and the antenna",
                     "调制解调器未注册到网络：请检查 SIM 卡的服务和天线");
        case Problem::kNoSignal:
            return T(l, "no usable signal: check the antenna and its cable", "没有可用信号：请检查天线及其电缆");
        case Problem::kNoServiceCentre:
            return T(l, "no service centre number: set it with  vantorhost --port ... write CSCA \"+86...\",145",
                     "未设置短信中心号码：请用  vantorhost --port ... write CSCA \"+86...\",145  设置");
    }
    return {};
}

}  // namespace

// Each item is one port or a range "first-last"; a reversed range or a bad end refuses the whole
// list. Repeated ports are dropped, keeping first-seen order. "COM1-COM3,2,COM8" gives 1, 2, 3, 8;
// "COM1-" fails because its empty end is refused.
std::optional<std::vector<int>> ParsePortList(const std::string& text) {
    std::vector<int> ports;
    for (const std::string& item : Split(text, ',')) {
        const auto dash = item.find('-');
        const auto first = PortNumber(item.substr(0, dash));
        const auto last = dash == std::string::npos ? first : PortNumber(item.substr(dash + 1));
        if (!first || !last || *last < *first) return std::nullopt;
        for (int n = *first; n <= *last; ++n) {
            if (std::find(ports.begin(), ports.end(), n) == ports.end()) ports.push_back(n);
        }
    }
    if (ports.empty()) return std::nullopt;
    return ports;
}

// Each rate must lie from kMinBaudRate to 460800, and repeats are dropped. stable_partition moves
// the rates above kMaxBaudRate to the end without reordering either group. So when kMaxBaudRate is
// below 115200, "115200,9600,19200" becomes 9600, 19200, 115200, and AnsweringBaud tries the rates
// the driver opens first.
std::optional<std::vector<int>> ParseBaudList(const std::string& text) {
    std::vector<int> bauds;
    for (const std::string& item : Split(text, ',')) {
        const auto baud = Whole(item, vantor::link::kMinBaudRate, 460800);
        if (!baud) return std::nullopt;
        if (std::find(bauds.begin(), bauds.end(), *baud) == bauds.end()) bauds.push_back(*baud);
    }
    if (bauds.empty()) return std::nullopt;
    std::stable_partition(bauds.begin(), bauds.end(), [](int baud) { return baud <= vantor::link::kMaxBaudRate; });
    return bauds;
}

std::string SearchLine(const std::string& ports, const std::vector<int>& bauds, Language l,
                       std::optional<int> fixRate) {
    if (fixRate) {
        return Format(T(l, "Looking for a modem on %s at %s baud; the first one found is set to AT+IPR=%d "
                           "(nothing else is changed).\n",
                        "正在查找调制解调器：端口 %s，波特率 %s；找到的第一个调制解调器将设为 AT+IPR=%d"
                        "（不修改其他设置）。\n"),
                      ports.c_str(), BaudText(bauds).c_str(), *fixRate);
    }
    return Format(T(l, "Looking for a modem on %s at %s baud (read-only: no setting is changed).\n",
                    "正在查找调制解调器：端口 %s，波特率 %s（只读取，不修改任何设置）。\n"),
                  ports.c_str(), BaudText(bauds).c_str());
}

// First the range check, then the list of accepted settings, so a value in range but not listed,
// such as 14400, is refused. 0 stands for autobauding.
std::optional<int> ParseFixRate(const std::string& text) {
    const auto rate = Whole(text, 0, vantor::link::kMaxBaudRate);
    if (!rate) return std::nullopt;
    for (const int r : {0, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600}) {
        if (*rate == r) return rate;
    }
    return std::nullopt;
}

// Wire time is ten bit times per byte, rounded up to whole milliseconds. It is then rounded up to
// whole poll periods, at least one, and one more period is added. With 1200 bytes and a 100 ms
// poll at 9600 baud: 1250 ms on the wire, 13 periods, 1300 + 100 = 1400 ms.
int ListingBlockMs(int baud) {
    const int poll = static_cast<int>(vantor::link::kPollMs);
    const int wireMs = (kTenMessageListingBytes * 10 * 1000 + baud - 1) / baud;
    return poll * std::max(1, (wireMs + poll - 1) / poll) + poll;
}

// old is 0 when the current setting was never read. For kNotTried the suggested rate is the
// fastest that passed, or 9600 when none did.
std::string FixLine(const ModemFacts& f, int target, FixOutcome outcome, const std::string& error, Language l) {
    const char* port = f.port.c_str();
    const int old = f.localRate.value_or(0);
    // The rate the modem was checked at after the write: the new one, or for
    // autobauding the rate it was talked to at.
    const int rate = target != 0 ? target : f.UseBaud();
    switch (outcome) {
        case FixOutcome::kAlready:
            return Format(T(l, "%s is set to AT+IPR=%d already: nothing written.\n",
                            "%s 已经是 AT+IPR=%d：未写入任何内容。\n"),
                          port, target);
        case FixOutcome::kNotTried:
            return Format(T(l, "Not written: %s did not answer reliably at %d baud (above). Fix a rate that passed:  "
                               "vantorhost detect --fix-rate %d\n",
                            "未写入：%s 在 %d 波特不能可靠应答（见上）。请固定通过检查的波特率：  "
                            "vantorhost detect --fix-rate %d\n"),
                          port, target, f.fastest != 0 ? f.fastest : 9600);
        case FixOutcome::kNoRateKnown:
            return Format(T(l, "Not written: %s does not answer AT+IPR?, so its rate setting is unknown.\n",
                            "未写入：%s 对 AT+IPR? 无应答，其波特率设置未知。\n"),
                          port);
        case FixOutcome::kRefused:
            return Format(T(l, "%s refused AT+IPR=%d (%s): nothing changed.\n",
                            "%s 拒绝了 AT+IPR=%d（%s）：未作任何修改。\n"),
                          port, target, error.empty() ? "no answer" : error.c_str());
        case FixOutcome::kDone:
            if (target == 0)
                return Format(T(l, "%s autobauds again (AT+IPR=0): it answers at the rate it is asked and shows no "
                                   "^SYSSTART when it restarts. Enter in the HMI: port %s, the baud rate you choose "
                                   "(vantorhost detect names the fastest).\n",
                                "%s 已恢复自动识别波特率（AT+IPR=0）：按询问时的波特率应答，重启时不发出 ^SYSSTART。"
                                "请在 HMI 中填写：端口 %s，所选波特率（vantorhost detect 给出最快的波特率）。\n"),
                              port, port);
            return Format(T(l, "%s now answers at %d baud, fixed with AT+IPR=%d (kept when the modem is switched off). "
                               "Enter in the HMI: port %s, baud rate %d%s.\n",
                            "%s 现在以 %d 波特应答，已用 AT+IPR=%d 固定（断电后仍保持）。请在 HMI 中填写：端口 %s，"
                            "波特率 %d%s。\n"),
                          port, target, target, port, target, BlockedText(target, l).c_str());
        case FixOutcome::kBroughtBack:
            return Format(T(l, "%s did not answer reliably at %d baud after AT+IPR=%d; it is back at AT+IPR=%d. "
                               "Check the cable for that rate, or keep the rate detect recommends.\n",
                            "%s 在 %d 波特不能可靠应答（AT+IPR=%d 之后）；已恢复为 AT+IPR=%d。请检查电缆是否支持该波特率，"
                            "或使用 detect 推荐的波特率。\n"),
                          port, rate, target, old);
        case FixOutcome::kLeft:
            break;
    }
    // Reached for kLeft: tells the engineer to reach the modem at the rate it is now stuck at and
    // set the old value back by hand.
    return Format(T(l, "%s did not answer reliably at %d baud after AT+IPR=%d, and could not be brought back to "
                       "AT+IPR=%d: it keeps AT+IPR=%d when switched off. Connect a terminal at %d baud and type "
                       "AT+IPR=%d, or run  vantorhost detect --bauds %d --fix-rate %d  once the line carries that "
                       "rate.\n",
                    "%s 在 %d 波特不能可靠应答（AT+IPR=%d 之后），也无法恢复为 AT+IPR=%d：断电后仍保持 AT+IPR=%d。"
                    "请用终端程序以 %d 波特连接并输入 AT+IPR=%d，或在线路能传输该波特率时运行  "
                    "vantorhost detect --bauds %d --fix-rate %d。\n"),
                  port, rate, target, old, target, rate, old, rate, old);
}

// kOpenFailed, and any value not listed, print the system error number.
std::string PortLine(const std::string& port, PortOutcome outcome, unsigned long error, Language l) {
    switch (outcome) {
        case PortOutcome::kNoAnswer:
            return port + T(l, ": no answer to AT at any baud rate\n", "：任何波特率下对 AT 都无应答\n");
        case PortOutcome::kBusy:
            return port + T(l, ": in use by another program (close the HMI runtime first)\n",
                            "：正被其他程序占用（请先关闭 HMI 运行系统）\n");
        case PortOutcome::kOpenFailed: break;
    }
    return port + Format(T(l, ": cannot be opened (error %lu)\n", "：无法打开（错误 %lu）\n"), error);
}

std::string NoPortLine(const std::string& ports, Language l) {
    return Format(T(l, "None of the ports %s exists on this computer.\n", "本机上不存在端口 %s 中的任何一个。\n"),
                  ports.c_str());
}

// One missing part of the identity is shown as "?"; only when both are missing does it read "no
// answer".
std::string ModemBlock(const ModemFacts& f, Language l) {
    std::string out = f.port + Format(T(l, ": a modem answers at %d baud\n", "：调制解调器在 %d 波特应答\n"), f.baud);
    std::string identity = f.manufacturer.value_or("?") + " " + f.model.value_or("?");
    if (!f.manufacturer && !f.model) identity = T(l, "no answer", "无应答");
    out += Field(T(l, "Manufacturer, model: ", "厂商、型号：  "), identity);
    out += Field(T(l, "SIM card:            ", "SIM 卡：      "), SimText(f.sim, l));
    out += Field(T(l, "Signal:              ", "信号：        "), SignalText(f.signal, l));
    out += Field(T(l, "Network:             ", "网络注册：    "), RegistrationText(f.registration, l));
    out += Field(T(l, "Service centre:      ", "短信中心：    "), CentreText(f, l));
    out += Field(T(l, "Message format:      ", "短信格式：    "), FormatText(f.messageFormat, l));
    out += Field(T(l, "SIM message store:   ", "短信存储：    "), StorageText(f.storage, l));
    out += Field(T(l, "Baud rate setting:   ", "波特率设置：  "), LocalRateText(f.localRate, l));
    for (const RateTrial& t : f.trials) {
        // Padded as the labels above: 21 columns in English, 14 in Chinese
        // (a Chinese character takes two).
        std::string label = Format(T(l, "At %d baud:", "%d 波特："), t.baud);
        // In UTF-8 each Chinese character of the label takes 3 bytes but 2 columns, and the label
        // holds three of them. "9600 波特：" is 14 bytes and 11 columns, so 3 spaces pad it to 14.
        // English "At 9600 baud:" is 13 columns and gets 8 spaces to reach 21. A label at or past
        // the width still gets one space.
        const std::size_t columns = l == Language::kChinese ? label.size() - 3 : label.size();
        const std::size_t width = l == Language::kChinese ? 14 : 21;
        label.append(columns < width ? width - columns : 1, ' ');
        out += "  " + label + TrialText(t, kRateTrialLinkTests, l) + "\n";
    }
    out += LocalRateNote(f, l);
    for (const Problem p : ProblemsOf(f)) out += std::string(T(l, "  To do: ", "  需要处理：")) + ProblemText(p, l) + "\n";
    // A full store keeps no message from being sent, but received ones wait
    // at the service centre: advice, not a reason the modem cannot be used.
    if (f.storage && f.storage->NearlyFull())
        out += std::string(T(l, "  To do: ", "  需要处理：")) +
               T(l, "the SIM's message store is nearly full: delete read messages (write CMGD), or new "
                    "messages will wait at the service centre unseen",
                 "SIM 卡短信存储将满：请删除已读短信（写 CMGD），否则新短信会滞留在短信中心而无法收到") +
               "\n";
    return out;
}

// Modems are looked at in the order they were found, and the first with no problem wins and sets
// usable.
std::string Conclusion(const std::vector<ModemFacts>& modems, const std::string& ports,
                       const std::vector<int>& bauds, Language l, bool* usable) {
    *usable = false;
    for (const ModemFacts& f : modems) {
        if (ProblemsOf(f).empty()) {
            *usable = true;
            return Format(T(l, "%s is ready to send messages. Use:  --port %s --baud %d%s\n",
                            "%s 可以收发短信。请使用参数：  --port %s --baud %d%s\n"),
                          f.port.c_str(), f.port.c_str(), f.UseBaud(), BlockedText(f.UseBaud(), l).c_str());
        }
    }
    if (!modems.empty()) {
        const ModemFacts& f = modems.front();
        // Not empty here: any modem with no problem returned in the loop above. Only the first
        // problem is named.
        const std::vector<Problem> problems = ProblemsOf(f);
        if (problems.front() == Problem::kBaudTooHigh) {
            // No options to recommend: the driver would not open the port so.
            return Format(T(l, "A modem answers on %s at %d baud, which the driver does not use: %s.\n",
                            "%s 上的调制解调器在 %d 波特应答，驱动程序不使用该波特率：%s。\n"),
                          f.port.c_str(), f.UseBaud(), ProblemText(problems.front(), l).c_str());
        }
        return Format(T(l, "A modem answers on %s (--port %s --baud %d) but cannot send messages yet: %s.\n",
                        "%s 上的调制解调器有应答（--port %s --baud %d），但还不能收发短信：%s。\n"),
                      f.port.c_str(), f.port.c_str(), f.UseBaud(), ProblemText(problems.front(), l).c_str());
    }
    // Reached only when no modem answered on any port.
    return Format(T(l, "No modem answered on %s at %s baud. Check the modem's power, the cable and the port.\n",
                    "在 %s（波特率 %s）上没有调制解调器应答。请检查调制解调器电源、电缆和端口。\n"),
                  ports.c_str(), BaudText(bauds).c_str());
}

}  // namespace vhost
