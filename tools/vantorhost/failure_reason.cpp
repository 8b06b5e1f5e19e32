/*
 * Turns a failed module call into one sentence, in English and Chinese, saying what happened and
 * what to do, judged from the call's trace lines, the register name and the text. ReadSendTrace
 * scans a SEND write's trace once into SendFacts, and SendFailure then tests the causes in a fixed
 * order, returning the first that holds. CallFailure does the same for other reads and writes, but
 * checks the register's direction before looking at the trace. Received and ErrorAnswer are shared
 * by both paths: they rebuild the modem's answers from "Rx: " lines and pull out its error code.
 */
#include "failure_reason.h"

#include <cstdio>

#include "console_text.h"

namespace vhost {
namespace {

bool Has(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

// The module traces what it sends as "TX:..." (or "Tx: ") and what it
// receives as "Rx: " followed by the bytes, which may run over several lines.
bool IsSent(const std::string& line) { return line.rfind("Tx", 0) == 0 || line.rfind("TX", 0) == 0; }

// The bytes received in the trace, each answer's lines joined. The modem
// ends its lines with CR LF, so an answer's bytes go on into the next trace
// line only after a line that ends with CR; the module's next note starts a
// line of its own.
std::string Received(const std::vector<std::string>& trace) {
    std::string out;
    bool inAnswer = false;
    for (const std::string& line : trace) {
        // An "Rx: " line starts an answer, and its text after the four-character prefix is kept.
        // Later lines join it only while the line before ends with CR.
        if (line.rfind("Rx: ", 0) == 0) {
            out += line.substr(4) + "\n";
            inAnswer = !line.empty() && line.back() == '\r';
            continue;
        }
        // Lines outside an answer are the module's commands and notes, so they never reach the
        // received bytes.
        if (!inAnswer) continue;
        out += line + "\n";
        inAnswer = !line.empty() && line.back() == '\r';
    }
    return out;
}

// The trace may show line ends escaped as the two characters backslash-r and backslash-n. Removing
// those and then skipping spaces, CR and LF means an answer made only of line ends, such as
// "\r\n\r\n", counts as nothing received.
bool AnythingIn(const std::string& received) {
    std::string visible = received;
    for (const char* escape : {"\\r", "\\n"}) {
        for (std::size_t at; (at = visible.find(escape)) != std::string::npos;) visible.erase(at, 2);
    }
    return visible.find_first_not_of(" \r\n") != std::string::npos;
}

const Said kNoAnswer = {
    "the modem did not answer: check the port and rate with vantorhost detect",
    "调制解调器没有应答：请用 vantorhost detect 检查端口和波特率"};

// Used when the call left no trace lines at all.
const Said kBackingOff = {
    "the driver is waiting after failed link tests and does not talk to the modem yet (EDelay): "
    "check the modem, then read AT until it answers",
    "链路测试失败后驱动程序正在等待，暂不与调制解调器通信（EDelay）：请检查调制解调器，然后读取 AT 直到它应答"};

// Registers that only a write or only a read uses.
bool WriteOnly(const std::string& name) {
    // CallFailure checks these before the trace, so reading SEND is reported as the wrong verb
    // whatever the modem did.
    return name == "CMGD" || name == "NEW" || name == "OLD" || name == "SEND";
}
// Indexed names match by prefix, so "MsgNew3" is read-only, while "AT" must match exactly.
bool ReadOnly(const std::string& name) {
    return name == "AT" || name.rfind("MsgNew", 0) == 0 || name.rfind("MsgNec", 0) == 0 ||
           name.rfind("MsgOld", 0) == 0 || name.rfind("MsgInf", 0) == 0;
}

// The modem's error answer in the trace ("+CMS ERROR: 304", "ERROR"), empty
// when it gave none.
std::string ErrorAnswer(const std::vector<std::string>& trace) {
    const std::string line = Received(trace);
    {
        // Coded errors are looked for before a bare ERROR. The code runs on over spaces and
        // digits, and trailing spaces are cut, so "+CMS ERROR: 304\r" yields "+CMS ERROR: 304".
        for (const char* word : {"+CMS ERROR:", "+CME ERROR:"}) {
            const std::size_t at = line.find(word);
            if (at != std::string::npos) {
                std::size_t end = at + std::char_traits<char>::length(word);
                while (end < line.size() && (line[end] == ' ' || (line[end] >= '0' && line[end] <= '9'))) ++end;
                std::string code = line.substr(at, end - at);
                while (!code.empty() && code.back() == ' ') code.pop_back();
                // The module's own line names the code's meaning: "+CMS ERROR: 500 (unknown error)".
                for (const std::string& t : trace) {
                    // The substring drops the " (" and the closing ")". For example, "+CMS ERROR:
                    // 500 (unknown error)" gives "+CMS ERROR: 500, unknown error".
                    if (t.rfind(code + " (", 0) == 0 && t.back() == ')') {
                        return code + ", " + t.substr(code.size() + 2, t.size() - code.size() - 3);
                    }
                }
                return code;
            }
        }
        if (Has(line, "ERROR")) return "ERROR";
    }
    return {};
}

}  // namespace

SendFacts ReadSendTrace(const std::vector<std::string>& trace) {
    SendFacts f;
    for (const std::string& line : trace) {
        // Only lines the module sent are counted, so an AT+CMGS that appears inside an answer adds
        // no attempt.
        if (IsSent(line) && Has(line, "AT+CMGS")) ++f.attempts;
        if (Has(line, "Send outcome unknown")) f.unknown = true;
        if (Has(line, "Send not tried again:")) f.windowEnded = true;
        if (Has(line, "Message of ") && Has(line, "cannot be sent")) f.unsendable = true;
        if (const std::size_t at = line.find("Send refused ("); at != std::string::npos) {
            // 14 is the length of "Send refused (". The reason runs up to "): ", or to the line's
            // end when that is absent.
            const std::size_t from = at + 14;
            const std::size_t close = line.find("): ", from);
            const std::string why = line.substr(from, close == std::string::npos ? std::string::npos : close - from);
            // This one reason marks the message as unbuildable rather than as a modem refusal.
            if (why == "the modem cannot take this message") f.unsendable = true;
            else f.refusal = why;
        }
        unsigned code = 0;
        int used = 0;
        const std::size_t carry = line.find("Text mode cannot carry U+");
        // %4X reads the code point and %n the length matched, including the spaces after it. The
        // character's text is then taken up to " (".
        if (carry != std::string::npos &&
            std::sscanf(line.c_str() + carry, "Text mode cannot carry U+%4X %n", &code, &used) == 1 && used > 0) {
            const std::size_t from = carry + static_cast<std::size_t>(used);
            const std::size_t end = line.find(" (", from);
            f.missing = line.substr(from, end == std::string::npos ? std::string::npos : end - from);
        }
    }
    // Decided from all received bytes together, after the loop.
    f.answered = AnythingIn(Received(trace));
    return f;
}

Said SendFailure(const SendFacts& f, const std::vector<std::string>& trace, const std::string& text, bool traced) {
    // A missing trace is reported before any fact, since the facts were read from nothing.
    if (!traced) {
        return {"the driver's trace could not be read (another debug-output listener runs): run again with "
                "--trace, or see vantorhost journal",
                "无法读取驱动程序的跟踪信息（另有调试输出监听程序在运行）：请加 --trace 再运行，或查看 vantorhost journal"};
    }
    if (!f.missing.empty()) {
        const std::string shown = Utf8(f.missing);
        return {"text mode cannot carry " + shown + ": write CMGF 0 (PDU mode sends it)",
                "文本模式无法发送“" + shown + "”：请写 CMGF 0（PDU 模式可以发送）"};
    }
    // The limit of 160 counts characters after conversion from ANSI, not bytes.
    const std::size_t characters = AnsiToWide(text).size();
    // Only when no AT+CMGS went out; the module gave up before talking to the modem.
    if (f.unsendable && f.attempts == 0) {
        if (characters > 160) {
            return {"text mode sends one message of at most 160 characters, this text has " +
                        std::to_string(characters) + ": write CMGF 0 (PDU mode sends it in parts)",
                    "文本模式一条短信最多 160 个字符，本短信有 " + std::to_string(characters) +
                        " 个：请写 CMGF 0（PDU 模式分段发送）"};
        }
        return {"the module cannot make a message of this text for the modem: shorten it, or write CMGF 0",
                "模块无法把这段内容做成短信：请缩短内容，或写 CMGF 0"};
    }
    if (f.unknown) {
        return {"the modem took the message but gave no verdict within 60 s: it may have arrived; vantorhost journal "
                "shows it, and sending it again may deliver it twice",
                "调制解调器接收了短信但 60 秒内没有给出结果：短信可能已送达；请查看 vantorhost journal，"
                "再次发送可能重复"};
    }
    // A refusal of "no result code" names no modem error, so the error found in the received bytes
    // is used instead.
    const std::string refusal = !f.refusal.empty() && f.refusal != "no result code" ? f.refusal : ErrorAnswer(trace);
    if (!refusal.empty()) {
        const std::string why = Utf8(refusal);
        return {"the modem refused the message (" + why + "): check the SIM's credit, the service centre (read CSCA) "
                "and the number; vantorhost journal keeps each attempt",
                "调制解调器拒绝发送（" + why + "）：请检查 SIM 卡余额、短信中心（read CSCA）和号码；"
                "vantorhost journal 记录了每次尝试"};
    }
    // Nothing received: an empty trace means backing off, otherwise the modem was silent.
    if (!f.answered) return f.attempts == 0 && trace.empty() ? kBackingOff : kNoAnswer;
    // The modem answered, gave no error, and at least one AT+CMGS was sent.
    if (f.attempts > 0) {
        return {"the modem answered but did not take the message (no prompt or no result): check the signal and the "
                "network with vantorhost detect, then send again",
                "调制解调器有应答但没有接收短信（没有提示符或没有结果）：请用 vantorhost detect 检查信号和网络，"
                "然后再发送"};
    }
    return kNoAnswer;
}

Said CallFailure(const std::string& verb, const std::string& name, const std::vector<std::string>& trace,
                 bool traced) {
    if (verb == "read" && WriteOnly(name)) {
        return {name + " cannot be read: it is a command, write it (vantorhost README: Register reference)",
                name + " 不能读取：它是命令寄存器，请写入（见 README 的寄存器说明）"};
    }
    if (verb == "write" && ReadOnly(name)) {
        return {name + " cannot be written: it is read-only (vantorhost README: Register reference)",
                name + " 不能写入：它是只读寄存器（见 README 的寄存器说明）"};
    }
    if (!traced) {
        return {"the driver's trace could not be read (another debug-output listener runs): run again with --trace",
                "无法读取驱动程序的跟踪信息（另有调试输出监听程序在运行）：请加 --trace 再运行"};
    }
    // Set if any line is a command the module sent.
    bool sent = false;
    for (const std::string& line : trace) sent = sent || IsSent(line);
    const bool answered = AnythingIn(Received(trace));
    // An error answer is preferred; otherwise the answer simply did not match what the driver
    // expects.
    if (answered) {
        const std::string error = ErrorAnswer(trace);
        if (!error.empty()) {
            return {"the modem refused the command (" + error + "): run again with --trace to see the exchange",
                    "调制解调器拒绝了该命令（" + error + "）：请加 --trace 再运行以查看通信过程"};
        }
        return {"the modem's answer was not what the driver expects: run again with --trace to see it",
                "调制解调器的应答不符合驱动程序的预期：请加 --trace 再运行以查看应答"};
    }
    // Commands went out and nothing came back.
    if (sent) return kNoAnswer;
    if (trace.empty()) return kBackingOff;
    // Trace lines exist, but the module sent no command and received nothing, so the module
    // stopped the call itself.
    return {"the module refused the value: see the Register reference in the README",
            "模块拒绝了该值：请查阅 README 的寄存器说明"};
}

// The name is converted to UTF-8 before being shown in either language.
Said InvalidRegister(const std::string& name) {
    const std::string shown = Utf8(name);
    return {"'" + shown + "' is not a register of the module: names are case-sensitive, an index follows the name "
            "(MsgNew3); vantorhost check NAME tells, the README lists them",
            "“" + shown + "”不是模块的寄存器：名字区分大小写，序号紧跟名字（MsgNew3）；"
            "可用 vantorhost check 名字 检查，README 列出了所有寄存器"};
}

// Both counts are in bytes, matching the module's limit.
Said TextTooLong(std::size_t bytes, std::size_t most) {
    return {"the text has " + std::to_string(bytes) + " bytes, the module takes " + std::to_string(most) +
                ": shorten it",
            "短信内容有 " + std::to_string(bytes) + " 字节，模块最多接收 " + std::to_string(most) + " 字节：请缩短"};
}

}  // namespace vhost
