/*
 * Carries out a checked Command against the module through session_. Run dispatches by name to one
 * method per command, and each prints a result line in the chosen language and, on failure, a
 * reason line. Reads and writes by register name first resolve the name with session_.Check, then
 * call session_.Read or session_.Write. When tap_ is set, Begin and End bracket the call so the
 * collected trace can explain a failure. WriteOne clears explained_, and WriteTraced sets it once
 * it has printed its own explanation, so the general failure reason is added only when none was
 * printed.
 */
#include "commands.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "console_text.h"
#include "failure_reason.h"

namespace vhost {
namespace {

// The module keeps at most 254 bytes per MsgSend slot.
constexpr std::size_t kSlotMax = 254;

// Same whole-number rule as the checker's, fixed at 0 to 100000000 so the value fits an int. On
// failure `value` is unchanged, so the caller's default stands.
bool ParseCount(const std::string& text, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || parsed < 0 || parsed > 100000000) return false;
    value = static_cast<int>(parsed);
    return true;
}

// Cuts ANSI text at most `limit` bytes in, never inside a double-byte character.
std::size_t CutPoint(const std::string& text, std::size_t limit) {
    // Walks whole characters, with the system ANSI code page deciding lead bytes, and stops before
    // one that would cross the limit. With limit 254 and a double-byte character starting at byte
    // 253, the result is 253, so that character moves to the next slot.
    if (text.size() <= limit) return text.size();
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t width = IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size() ? 2 : 1;
        if (i + width > limit) break;
        i += width;
    }
    return i;
}

// Error texts are two lines; keep the second indented under the first.
std::string Indented(std::string text) {
    // Every newline, not only the first, gets four spaces after it. Each search resumes past the
    // newline just inserted.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        text.replace(at, 1, "\n    ");
    return text;
}

// A stored message text on one output line: CR, LF, the other control bytes
// and the backslash as \r, \n, \xNN and \\, so that a body holding line
// breaks stays one line and reads back exactly. The trail byte of a GBK
// double-byte character (which may be 0x5C) is left alone. Returns UTF-8.
std::string OneLine(const std::string& text) {
    // A double-byte character is copied as a pair before the escape checks, so its trail byte is
    // never escaped. The loop's own increment then steps past the pair.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        if (IsDBCSLeadByteEx(kDriverCodePage, c) && i + 1 < text.size()) {
            out += text.substr(i++, 2);
            continue;
        }
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20) out += Format("\\x%02X", c);
        else out += ch;
    }
    // The whole line is converted to UTF-8 only after escaping.
    return DriverText(out);
}

// A read value as shown: a text (the module's) in quotes, as UTF-8.
std::string Shown(const ItemValue& v) {
    // Code 2 is masked to its low 8 bits and code 4 to its low 16 bits; other codes show the full
    // value. A value of 0x1FF with code 2 prints 255.
    if (v.dataType == vantor::kTypeText) return "\"" + DriverText(v.text) + "\"";
    switch (v.dataType) {
        case 2: return Format("%u", v.value & 0xFFu);
        case 4: return Format("%u", v.value & 0xFFFFu);
        default: return Format("%lu", static_cast<unsigned long>(v.value));
    }
}

}  // namespace

std::string Commands::Took() const {
    // Empty unless timing is on. The time is the session's last call, so this must be called right
    // after the call it describes.
    return options_.showTimes ? Format("  [%.0f ms]", session_.LastCallMs()) : std::string{};
}

void Commands::Line(const Said& said) const { OutUtf8(said.In(options_.language)); }

void Commands::Reason(const Said& why) const {
    // Printed after a failure line, indented, with a prefix in the chosen language.
    OutUtf8((options_.language == Language::kChinese ? "  原因：" : "  reason: ") + why.In(options_.language) + "\n");
}

// Expects a Command that has passed CheckCommand: parse failures here are ignored and defaults are
// kept. A missing word reads as an empty string, and a name not handled here returns false.
bool Commands::Run(const Command& c) {
    const std::vector<std::string>& w = c.words;
    auto word = [&](std::size_t i) { return i < w.size() ? w[i] : std::string(); };
    // An empty name, from a blank line or a comment, is a successful no-op.
    if (c.name.empty()) return true;
    if (c.help) {
        OutUtf8(CommandHelp(c.name).In(options_.language));
        return true;
    }
    if (c.name == "check") return Check(word(0), word(1));
    if (c.name == "read") return Read(word(0));
    if (c.name == "write") return Write(word(0), c.rest);
    if (c.name == "send") return Send(word(0), c.rest);
    // Any word other than --old lists unread messages, so no option means unread.
    if (c.name == "inbox") return Inbox(word(0) != "--old");
    if (c.name == "delete") return Delete(word(0));
    if (c.name == "poll") {
        // Defaults are one second between rounds and count 0, which polls until stopped.
        int interval = 1000;
        int count = 0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            std::string option = w[i];
            std::string value;
            if (const std::size_t eq = option.find('='); eq != std::string::npos) {
                value = option.substr(eq + 1);
                option.erase(eq);
            } else {
                value = word(++i);
            }
            // Any option other than --interval sets the count. A value that fails to parse leaves
            // the default.
            ParseCount(value, option == "--interval" ? interval : count);
        }
        return Poll(interval, count);
    }
    if (c.name == "linktest") return LinkTest();
    if (c.name == "sleep") {
        int ms = 0;
        ParseCount(word(0), ms);
        // Blocks the calling thread for the whole wait.
        Sleep(static_cast<DWORD>(ms));
        return true;
    }
    if (c.name == "echo") {
        // echo's text is ANSI as typed and is converted before printing.
        OutUtf8(Utf8(c.rest) + "\n");
        return true;
    }
    return false;
}

// Without TYPE, the session chooses the type. With one, TYPE must be 0 to 32767 to fit the 16-bit
// code passed on. The result line shows the kind, sub-index and type that the check produced.
bool Commands::Check(const std::string& name, const std::string& type) {
    vantor::RegisterRef ref{};
    Said error;
    bool ok;
    if (type.empty()) {
        ok = session_.Check(name, ref, error);
    } else {
        int code = 0;
        // A bad TYPE prints the usage line to the error stream instead of a result line.
        if (!ParseCount(type, code) || code > 32767) {
            ErrUtf8(CommandUsageLine("check").In(options_.language) + "\n");
            return false;
        }
        ok = session_.Check(name, static_cast<std::int16_t>(code), ref, error);
    }
    if (!ok) {
        const std::string lead = "check " + Utf8(name) + ": ";
        Line({lead + "invalid: " + Indented(error.english) + "\n", lead + "无效：" + Indented(error.chinese) + "\n"});
        return false;
    }
    const std::string shown = Utf8(name);
    Line({Format("check %s: kind %d, sub-index %d, type %d\n", shown.c_str(), ref.kind, ref.subIndex, ref.dataType),
          Format("check %s: 种类 %d, 子索引 %d, 类型 %d\n", shown.c_str(), ref.kind, ref.subIndex, ref.dataType)});
    return true;
}

bool Commands::Read(const std::string& name) {
    vantor::RegisterRef ref{};
    Said error;
    const std::string lead = "read " + Utf8(name) + ": ";
    // A register the check rejects is reported before any read is tried, so no trace is started.
    if (!session_.Check(name, ref, error)) {
        Line({lead + "invalid register: " + Indented(error.english) + "\n", lead + "无效的寄存器：" + Indented(error.chinese) + "\n"});
        Reason(InvalidRegister(name));
        return false;
    }
    std::vector<ItemValue> values;
    // Begin and End bracket only the read call, not the check before it.
    if (tap_ != nullptr) tap_->Begin();
    const int result = session_.Read({ref}, values);
    const std::vector<std::string> trace = tap_ != nullptr ? tap_->End() : std::vector<std::string>{};
    // A result other than 1 is a failed call. The trace, and whether tracing was on, go to
    // CallFailure to form the reason.
    if (result != 1) {
        Line({lead + "FAILED (result " + std::to_string(result) + ")" + Took() + "\n",
              lead + "失败 (结果 " + std::to_string(result) + ")" + Took() + "\n"});
        Reason(CallFailure("read", name, trace, Traced()));
        return false;
    }
    const ItemValue& v = values[0];
    // A call that returned 1 but delivered no value still counts as success.
    if (!v.delivered) {
        Line({lead + "result 1, nothing delivered" + Took() + "\n", lead + "结果 1，但没有返回值" + Took() + "\n"});
        return true;
    }
    const std::string stamp = FormatStamp(v.stamp);
    Line({lead + Shown(v) + Format("  (quality %u, %s)", v.quality, stamp.c_str()) + Took() + "\n",
          lead + Shown(v) + Format("  (品质 %u, %s)", v.quality, stamp.c_str()) + Took() + "\n"});
    // The link test's register: 0 is a modem that did not answer.
    if (name == "AT" && (v.value & 0xFFu) != 1) {
        Reason(CallFailure("read", name, trace, Traced()));
        return false;
    }
    return true;
}

// Shared by WriteOne and by Send's SEND step. It prints its own explanation for a rejected
// register or a refused write and sets explained_. For a result other than 1 it prints only the
// result, leaving the reason to the caller, together with the trace it hands back.
bool Commands::WriteTraced(const std::string& name, const std::string& value, const std::string& shown,
                           std::vector<std::string>& trace) {
    vantor::RegisterRef ref{};
    Said error;
    const std::string lead = "write " + Utf8(name);
    if (!session_.Check(name, ref, error)) {
        Line({lead + ": invalid register: " + Indented(error.english) + "\n", lead + ": 无效的寄存器：" + Indented(error.chinese) + "\n"});
        Reason(InvalidRegister(name));
        explained_ = true;
        return false;
    }
    int result = 0;
    if (tap_ != nullptr) tap_->Begin();
    // A false return comes with an error text. A true one comes with result, where 1 means
    // success.
    const bool written = session_.Write(ref, value, result, error);
    trace = tap_ != nullptr ? tap_->End() : std::vector<std::string>{};
    if (!written) {
        Line({lead + ": " + error.english + "\n", lead + ": " + error.chinese + "\n"});
        explained_ = true;
        return false;
    }
    const std::string done = lead + " " + Utf8(shown) + ": ";
    if (result == 1) Line({done + "ok" + Took() + "\n", done + "成功" + Took() + "\n"});
    else Line({done + "FAILED (result " + std::to_string(result) + ")" + Took() + "\n",
               done + "失败 (结果 " + std::to_string(result) + ")" + Took() + "\n"});
    return result == 1;
}

bool Commands::WriteOne(const std::string& name, const std::string& value, const std::string& shown) {
    std::vector<std::string> trace;
    // Cleared before each write, so a flag left by an earlier write cannot suppress this write's
    // reason.
    explained_ = false;
    if (WriteTraced(name, value, shown, trace)) return true;
    if (!explained_) Reason(CallFailure("write", name, trace, Traced()));
    return false;
}

bool Commands::Write(const std::string& name, const std::string& value) {
    // Texts are shown in quotes unless they carry their own (a CSCA value
    // goes to the modem exactly as written, quotes and type of number included).
    const bool quote = session_.DefaultType(name) == vantor::kTypeText && value.find('"') == std::string::npos;
    return WriteOne(name, value, quote ? "\"" + value + "\"" : value);
}

// The number and text were checked (CheckCommand): the number is digits with
// perhaps a leading '+', the text is not empty.
bool Commands::Send(const std::string& number, const std::string& text) {
    // The text is split at most 254 bytes in without breaking a double-byte character; the tail
    // goes to the second slot and must also fit. 300 single-byte characters give 254 and 46 bytes;
    // 600 would leave 346 for the second slot and are refused.
    const std::size_t cut = CutPoint(text, kSlotMax);
    const std::string first = text.substr(0, cut);
    const std::string second = text.substr(cut);
    if (second.size() > kSlotMax) {
        const auto bytes = static_cast<unsigned>(text.size());
        const auto most = static_cast<unsigned>(2 * kSlotMax);
        Line({Format("send: the text has %u bytes; two MsgSend slots hold %u\n", bytes, most),
              Format("send: 短信内容有 %u 字节；两个 MsgSend 槽最多容纳 %u 字节\n", bytes, most)});
        Reason(TextTooLong(text.size(), 2 * kSlotMax));
        return false;
    }
    // Slot 1 is written even when empty: it would otherwise still hold the
    // tail of an earlier long message, which the module appends to the body.
    if (!WriteOne("Tele", number, "\"" + number + "\"") || !WriteOne("MsgSend0", first, "\"" + first + "\"") ||
        !WriteOne("MsgSend1", second, "\"" + second + "\""))
        return false;
    std::vector<std::string> trace;
    // A failed SEND is not returned at once. SReturn is still read, so the outcome line and the
    // reason are printed either way.
    const bool sent = WriteTraced("SEND", "1", "1", trace);
    vantor::RegisterRef ref{};
    Said error;
    std::vector<ItemValue> values;
    // If SReturn cannot be checked, read or delivered, the send is reported failed with no reason
    // line.
    if (!session_.Check("SReturn", ref, error) || session_.Read({ref}, values) != 1 || !values[0].delivered) {
        Line({"send: SReturn could not be read\n", "send: 无法读取 SReturn\n"});
        return false;
    }
    // Only the low byte of SReturn is the outcome.
    const unsigned outcome = values[0].value & 0xFFu;
    const SendFacts facts = ReadSendTrace(trace);
    // 1 means sent, and any value other than 1 or 2 means nothing recorded. For 2, when tracing
    // was on, the trace tells whether any attempt went out.
    const Said meaning = outcome == 1 ? Said{"sent", "已发送"}
                         : outcome != 2 ? Said{"no send recorded", "没有发送记录"}
                         : !Traced() ? Said{"failed", "发送失败"}
                         : facts.attempts > 0 ? Said{"all attempts failed", "所有尝试均失败"}
                                              : Said{"not sent: no attempt went out", "未发送：没有发出任何尝试"};
    Line({Format("read SReturn: %u  (%s)\n", outcome, meaning.english.c_str()),
          Format("read SReturn: %u  (%s)\n", outcome, meaning.chinese.c_str())});
    // Success needs both the SEND write to return 1 and SReturn to be 1. Otherwise SendFailure
    // builds the reason from the trace and the text.
    if (sent && outcome == 1) return true;
    Reason(SendFailure(facts, trace, text, Traced()));
    return false;
}

// Resolves every header and body register of a store first, then reads each set in one call.
// Returns how many occupied slots were printed, or -1 after printing an error. Slot i pairs header
// i with body i.
int Commands::ListStores(const char* headerStore, const char* bodyStore, int slots) {
    std::vector<vantor::RegisterRef> headers(static_cast<std::size_t>(slots));
    std::vector<vantor::RegisterRef> bodies(static_cast<std::size_t>(slots));
    Said error;
    for (int i = 0; i < slots; ++i) {
        if (!session_.Check(Format("%s%d", headerStore, i), headers[static_cast<std::size_t>(i)], error) ||
            !session_.Check(Format("%s%d", bodyStore, i), bodies[static_cast<std::size_t>(i)], error)) {
            Line({"inbox: register check failed: " + error.english + "\n", "inbox: 寄存器检查失败：" + error.chinese + "\n"});
            return -1;
        }
    }
    std::vector<ItemValue> h;
    std::vector<ItemValue> b;
    // Two Read calls, headers then bodies, and each must return 1.
    if (session_.Read(headers, h) != 1 || session_.Read(bodies, b) != 1) {
        Line({Format("inbox: read of %s/%s FAILED\n", headerStore, bodyStore),
              Format("inbox: 读取 %s/%s 失败\n", headerStore, bodyStore)});
        return -1;
    }
    int shown = 0;
    for (int i = 0; i < slots; ++i) {
        const ItemValue& header = h[static_cast<std::size_t>(i)];
        const ItemValue& body = b[static_cast<std::size_t>(i)];
        if (!header.delivered || !body.delivered) {
            Line({Format("inbox: slot %d was not delivered\n", i), Format("inbox: 第 %d 个槽没有返回值\n", i)});
            return -1;
        }
        // A slot is skipped only when both texts are "^"; if only one is "^", the slot still
        // prints.
        if (header.text == "^" && body.text == "^") continue;
        OutUtf8(Format("  %s%d: ", headerStore, i) + OneLine(header.text) + "\n");
        OutUtf8(Format("  %s%d: ", bodyStore, i) + OneLine(body.text) + "\n");
        ++shown;
    }
    return shown;
}

bool Commands::Inbox(bool unread) {
    // Writing 1 to NEW or OLD comes first, and the listing runs only if that write succeeds.
    // Unread messages use 10 slots of MsgNew and MsgNec; read messages use 20 of MsgOld and
    // MsgInf.
    if (!WriteOne(unread ? "NEW" : "OLD", "1", "1")) return false;
    const int shown = unread ? ListStores("MsgNew", "MsgNec", 10) : ListStores("MsgOld", "MsgInf", 20);
    if (shown < 0) return false;
    Line({Format("inbox (%s): %d message(s)\n", unread ? "unread" : "read", shown),
          Format("inbox (%s): %d 条短信\n", unread ? "未读" : "已读", shown)});
    return true;
}

bool Commands::Delete(const std::string& index) {
    int value = 0;
    // Checks the 0 to 255 range again, then writes the index text as typed, so "007" is written as
    // "007".
    if (!ParseCount(index, value) || value > 255) {
        Line({"delete: index must be 0..255 (CMGD carries one byte)\n", "delete: 序号应为 0..255（CMGD 只有一个字节）\n"});
        return false;
    }
    return WriteOne("CMGD", index, index);
}

bool Commands::LinkTest() {
    // Uses the session's own link test rather than a read of AT. On failure the reason is built
    // from the fixed trace line "Tx: AT" with tracing marked as on.
    const bool ok = session_.LinkTest();
    Line(ok ? Said{"linktest: modem answered" + Took() + "\n", "linktest: 调制解调器已应答" + Took() + "\n"}
            : Said{"linktest: no answer" + Took() + "\n", "linktest: 没有应答" + Took() + "\n"});
    if (!ok) Reason(CallFailure("read", "AT", {"Tx: AT"}, true));
    return ok;
}

// AT is resolved once, before the loop. Each round reads AT, then lists the unread messages, then
// sleeps unless it was the last round. With count 0 the loop never ends, so the method returns
// only for a positive count or a failed AT check.
bool Commands::Poll(int intervalMs, int count) {
    vantor::RegisterRef at{};
    Said error;
    if (!session_.Check("AT", at, error)) {
        Line({"poll: " + error.english + "\n", "poll: " + error.chinese + "\n"});
        return false;
    }
    bool allOk = true;
    for (int round = 1; count == 0 || round <= count; ++round) {
        std::vector<ItemValue> link;
        const int linkResult = session_.Read({at}, link);
        // A failed read does not stop polling. It sets the overall result to false, and the round
        // goes on to the inbox.
        if (linkResult != 1) {
            Line({Format("poll %d: link test skipped (module backing off)\n", round),
                  Format("poll %d: 跳过链路测试 (模块正在退避)\n", round)});
            allOk = false;
        } else {
            Line({Format("poll %d: link %u\n", round, link[0].value & 0xFFu),
                  Format("poll %d: 链路 %u\n", round, link[0].value & 0xFFu)});
            if ((link[0].value & 0xFFu) != 1) allOk = false;
        }
        // Like an HMI, the inbox is polled whatever the link test said.
        if (!Inbox(true)) allOk = false;
        // There is no sleep after the final round, so count 1 returns right after one round.
        if (count == 0 || round < count) Sleep(static_cast<DWORD>(intervalMs));
    }
    return allOk;
}

}  // namespace vhost
