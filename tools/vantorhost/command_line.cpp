/*
 * Turns the program's arguments, or one line of a script, into a Command, and then checks it
 * against a fixed table of commands before anything reaches the module. CommandFromArguments and
 * CommandFromLine fill in name, words and rest. CheckCommand looks the name up in the table and,
 * for an unknown name, asks NearestWord for a close table name. It then checks each command's
 * argument count and ranges, and replaces a send's number with the form NumberAsSent builds. The
 * same table supplies ModuleCommands, NeedsPort, CommandHelp and CommandUsageLine. Every problem
 * comes back as a Said pair in English and Chinese.
 */
#include "command_line.h"

#include <algorithm>
#include <cstdlib>

#include "console_text.h"

namespace vhost {
namespace {

// The module keeps at most 14 characters of Tele: a '+' and 13 digits.
constexpr std::size_t kTeleMax = 14;
// An international number is a country code and a subscriber's number; a
// '+' with fewer digits is what is left of a number split at its spaces.
constexpr std::size_t kShortestInternational = 7;

// One row of the command table: the name as typed, the usage line, a one-line description in each
// language for CommandHelp, and whether the command talks to the modem and so needs --port.
struct CommandInfo {
    const char* name;
    const char* usage;
    const char* english;
    const char* chinese;
    bool port;
};

// Table order is the order of ModuleCommands. It therefore decides which name NearestWord returns
// on a tie, since the first name at the smallest distance is kept.
const CommandInfo kCommands[] = {
    {"check", "check REGISTER [TYPE]",
     "register check: the register's kind and sub-index, or the module's error text",
     "寄存器检查：显示寄存器的类别和子序号，或模块的错误信息", false},
    {"read", "read REGISTER", "read packet: the value, its quality and time stamp",
     "读取寄存器：显示值、质量和时间戳", true},
    {"write", "write REGISTER VALUE", "write packet: the rest of the line is the value",
     "写入寄存器：命令行其余部分即为写入的值", true},
    {"send", "send NUMBER TEXT",
     "sends TEXT to NUMBER (Tele, MsgSend0/1, SEND), then reads SReturn; a number may hold spaces, "
     "dashes, dots and parentheses, which are removed",
     "把 TEXT 发送到 NUMBER（依次写 Tele、MsgSend0/1、SEND），然后读取 SReturn；号码中可以有空格、"
     "短横线、点和括号，发送前去掉", true},
    {"inbox", "inbox [--new|--old]", "lists the unread (NEW) or read (OLD) messages",
     "列出未读（NEW）或已读（OLD）短信", true},
    {"delete", "delete INDEX", "deletes the stored message with that storage index (CMGD)",
     "删除该存储序号的短信（CMGD）", true},
    {"poll", "poll [--interval MS] [--count N]",
     "each round: the link test (AT), then the unread messages; count 0: until stopped",
     "每轮先做链路测试（AT），再列出未读短信；次数为 0 时一直进行", true},
    {"linktest", "linktest", "the module's link test (IDeviceDriver::LinkTest)",
     "模块的链路测试（IDeviceDriver::LinkTest）", true},
    {"sleep", "sleep MS", "waits MS milliseconds", "等待 MS 毫秒", false},
    {"echo", "echo TEXT", "prints TEXT (a heading in a script)", "显示 TEXT（脚本中的标题）", false},
    {"stats", "stats [LABEL]", "one line of this process's memory, handle and global-atom counts",
     "显示本进程的内存、句柄和全局原子数", false},
};

// Linear search by exact, case-sensitive name. Null for an unknown name, which callers treat as
// unknown command, no port needed, or empty help.
const CommandInfo* Find(const std::string& name) {
    for (const CommandInfo& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

bool IsHelp(const std::string& word) { return word == "-h" || word == "--help"; }

// Accepts only a whole base-10 number from 0 to `high`, because strtol must consume every
// character: "12x" and "" fail, and "-1" fails the range test. A huge number clamps to LONG_MAX,
// which is above every `high` used here, so it fails too. On failure `value` is left unchanged.
bool ParseCount(const std::string& text, long high, long& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || parsed < 0 || parsed > high) return false;
    value = parsed;
    return true;
}

// Joins args[from..] with single spaces, so the original spacing between arguments is lost. A
// `from` past the end gives an empty string: {"send","123"} gives an empty rest.
std::string Joined(const std::vector<std::string>& args, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < args.size(); ++i) out += (i > from ? " " : "") + args[i];
    return out;
}

// The next word of a line from `pos`: up to a space, or within double
// quotes. False when the line has no more words; `open` when a quote is not
// closed.
bool NextWord(const std::string& line, std::size_t& pos, std::string& word, bool& open) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    // Only blanks remain, so there is no word and `open` keeps the value the caller gave it.
    if (pos >= line.size()) return false;
    word.clear();
    // A quoted word runs to the next double quote, with no escapes. `"a b"c` yields "a b" and
    // leaves pos on c, which starts the next word.
    if (line[pos] == '"') {
        const std::size_t close = line.find('"', pos + 1);
        if (close == std::string::npos) {
            open = true;
            return false;
        }
        word = line.substr(pos + 1, close - pos - 1);
        pos = close + 1;
        return true;
    }
    // An unquoted word stops at the first blank, so a quote inside it, as in ab"c, is an ordinary
    // character.
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    word = line.substr(start, pos - start);
    return true;
}

// Skips the blanks after the last word read and keeps the remainder exactly as written, quotes and
// inner spacing included.
std::string RestOf(const std::string& line, std::size_t pos) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    return line.substr(pos);
}

// Puts the command name in front in both languages, with a full-width colon in the Chinese text.
Said Wrong(const std::string& name, const std::string& english, const std::string& chinese) {
    return {name + ": " + english, name + "：" + chinese};
}

// The character at `i` of ANSI text, a double-byte one whole.
std::string CharacterAt(const std::string& text, std::size_t i) {
    // Any byte from 0x81 up that has a byte after it counts as a lead byte, so the character is
    // shown whole. A lone last byte is taken by itself.
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t width = b >= 0x81 && i + 1 < text.size() ? 2 : 1;
    return text.substr(i, width);
}

}  // namespace

std::string Utf8(const std::string& ansi) { return WideToUtf8(AnsiToWide(ansi)); }

const std::vector<std::string>& ModuleCommands() {
    // Built once, on the first call, from the table in table order. The returned reference stays
    // valid for the rest of the program.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const CommandInfo& c : kCommands) n.emplace_back(c.name);
        return n;
    }();
    return names;
}

// False both for an unknown name and for a command marked as not needing a port.
bool NeedsPort(const std::string& name) {
    const CommandInfo* c = Find(name);
    return c != nullptr && c->port;
}

// args[0] is the command word. An empty vector gives an empty Command, which Commands::Run treats
// as nothing to do.
Command CommandFromArguments(const std::vector<std::string>& args) {
    Command c;
    if (args.empty()) return c;
    c.name = args[0];
    // -h or --help right after the name counts even for send, write and echo, whose later words
    // are free text. The words are then left empty.
    if (args.size() > 1 && IsHelp(args[1])) {
        c.help = true;
        return c;
    }
    c.words.assign(args.begin() + 1, args.end());
    // For send and write the rest starts at the third argument, after the number or register; for
    // echo it starts at the second. {"send","+86 139","hi","there"} gives words {"+86
    // 139","hi","there"} and rest "hi there".
    if (c.name == "send" || c.name == "write") c.rest = Joined(args, 2);
    else if (c.name == "echo") c.rest = Joined(args, 1);
    // Commands without free text take --help anywhere.
    if (c.name != "send" && c.name != "write" && c.name != "echo" &&
        std::any_of(c.words.begin(), c.words.end(), IsHelp))
        c.help = true;
    return c;
}

// Unlike CommandFromArguments, this resolves quoting itself. The Command is reset first, so
// nothing from a previous line carries over.
bool CommandFromLine(const std::string& line, Command& c, Said& problem) {
    c = Command{};
    std::size_t pos = 0;
    bool open = false;
    std::string word;
    if (!NextWord(line, pos, word, open)) {
        // A blank line leaves the name empty and counts as success.
        if (!open) return true;
        problem = {"a quote is not closed: " + Utf8(line), "引号没有闭合：" + Utf8(line)};
        return false;
    }
    // A first word that begins with '#' marks a comment, and the Command stays empty.
    if (word[0] == '#') return true;  // a comment
    c.name = word;
    // echo keeps everything after its name as written, quotes included, with no splitting into
    // words. It counts as help only when that rest is exactly -h or --help.
    if (c.name == "echo") {
        c.rest = RestOf(line, pos);
        if (IsHelp(c.rest)) c.help = true;
        return true;
    }
    const bool textLast = c.name == "send" || c.name == "write";
    // For send and write the loop stops after the first argument. That argument goes into words,
    // followed by the raw rest as a second entry: `send "+86 139 1234 5678" hello world` gives
    // words {"+86 139 1234 5678", "hello world"}.
    while (NextWord(line, pos, word, open)) {
        c.words.push_back(word);
        if (textLast) {
            c.rest = RestOf(line, pos);
            c.words.push_back(c.rest);
            break;
        }
    }
    // An unclosed quote after the name is reported with the command name in front, unlike one in
    // the command word itself.
    if (open) {
        problem = Wrong(c.name, "a quote is not closed: " + Utf8(line), "引号没有闭合：" + Utf8(line));
        return false;
    }
    // A help word in first place counts for every command. For send and write only that place
    // counts, because their later words are the value or the message text.
    if (!c.words.empty() && IsHelp(c.words[0])) c.help = true;
    if (!textLast && std::any_of(c.words.begin(), c.words.end(), IsHelp)) c.help = true;
    return true;
}

// Builds the number character by character. Digits are kept, spaces, dashes, dots and parentheses
// are dropped, and a '+' is kept only while nothing has been kept yet; anything else is rejected.
// "+86 (139) 1234-5678" becomes "+8613912345678", 14 characters with 13 digits, which passes both
// length checks below.
bool NumberAsSent(const std::string& written, std::string& number, Said& problem) {
    number.clear();
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char ch = written[i];
        if (ch >= '0' && ch <= '9') {
            number += ch;
        } else if (ch == ' ' || ch == '-' || ch == '.' || ch == '(' || ch == ')') {
            continue;
        } else if (ch == '+' && number.empty()) {
            number += ch;
        } else if (ch == '+') {
            problem = {"the number has a '+' after its first digit: only an international number's start has one",
                       "号码中间有“+”：只有国际号码的开头可以有“+”"};
            return false;
        } else {
            // CharacterAt takes both bytes of a double-byte character, so the message shows it
            // whole.
            const std::string shown = Utf8(CharacterAt(written, i));
            const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
            problem = letter ? Said{"the number holds a letter (" + shown + "): a number is digits, with a + in "
                                    "front for an international one",
                                    "号码中有字母（" + shown + "）：号码只能是数字，国际号码前面加 +"}
                             : Said{"the number holds '" + shown + "', which is not a digit: a number is digits, "
                                    "with a + in front for an international one",
                                    "号码中有“" + shown + "”，它不是数字：号码只能是数字，国际号码前面加 +"};
            return false;
        }
    }
    // Digits are counted without the leading '+', so a lone "+" counts as no number.
    const std::size_t digits = number.size() - (number[0] == '+' ? 1 : 0);
    if (number.empty() || digits == 0) {
        problem = {"no number: give the recipient's number (a number written with spaces goes in quotes)",
                   "没有号码：请给出接收方的号码（含空格的号码请加引号）"};
        return false;
    }
    // A '+' with six digits or fewer is rejected as too short: "+86", left when an unquoted "+86
    // 139 ..." was split at its spaces.
    if (number[0] == '+' && digits < kShortestInternational) {
        problem = {"the number " + number + " is too short for an international number: a number written with "
                   "spaces must be in quotes (\"+86 139 1234 5678\")",
                   "号码 " + number + " 作为国际号码太短：含空格的号码必须加引号（\"+86 139 1234 5678\"）"};
        return false;
    }
    // The limit includes the '+', so 15 digits with no '+' fail as well.
    if (number.size() > kTeleMax) {
        problem = {"the number " + number + " has " + std::to_string(number.size()) +
                       " characters; the driver keeps 14 (a + and 13 digits)",
                   "号码 " + number + " 有 " + std::to_string(number.size()) + " 个字符；驱动程序最多保存 14 个（+ 和 13 位数字）"};
        return false;
    }
    return true;
}

// Checks shape and ranges only, without touching the module. For send it also puts the cleaned
// number into words[0], so that form is what gets sent.
bool CheckCommand(Command& c, Said& problem) {
    const CommandInfo* info = Find(c.name);
    if (info == nullptr) {
        // For an unknown name the message offers the nearest table name when one is close enough.
        const std::string nearest = NearestWord(c.name, ModuleCommands());
        const std::string name = Utf8(c.name);
        problem = nearest.empty() ? Said{"unknown command '" + name + "'", "未知命令“" + name + "”"}
                               : Said{"unknown command '" + name + "'; did you mean '" + nearest + "'?",
                                      "未知命令“" + name + "”；是否要输入“" + nearest + "”？"};
        return false;
    }
    // A help request skips the argument checks, so "delete --help" passes without an index.
    if (c.help) return true;
    const std::vector<std::string>& w = c.words;
    long value = 0;
    auto usage = [&] {
        problem = Wrong(c.name, "wrong arguments", "参数不正确");
        return false;
    };
    if (c.name == "check") {
        // check needs a register and at most one TYPE, which must be 0 to 32767 to fit a 16-bit
        // signed code.
        if (w.empty() || w.size() > 2 || w[0].empty()) return usage();
        if (w.size() == 2 && !ParseCount(w[1], 32767, value)) {
            problem = Wrong(c.name, "TYPE is a number (2 byte, 8 16-bit, 256 text ...), not '" + Utf8(w[1]) + "'",
                            "TYPE 是数字（2 字节、8 十六位整数、256 文本……），不是“" + Utf8(w[1]) + "”");
            return false;
        }
    } else if (c.name == "read") {
        if (w.size() != 1 || w[0].empty()) return usage();
    } else if (c.name == "write") {
        if (w.empty() || w[0].empty()) return usage();
    } else if (c.name == "send") {
        // Only whether the text is empty is checked here; whether its length fits the slots is
        // checked in Commands::Send.
        if (w.empty()) return usage();
        std::string number;
        Said why;
        if (!NumberAsSent(w[0], number, why)) {
            problem = {"send: " + why.english, "发送：" + why.chinese};
            return false;
        }
        if (c.rest.empty()) {
            problem = Wrong(c.name, "the text is empty: an empty message is never sent",
                            "短信内容为空：空短信不会发送");
            return false;
        }
        c.words[0] = number;
    } else if (c.name == "inbox") {
        // inbox takes no option, or exactly one of --new and --old.
        if (w.size() > 1 || (w.size() == 1 && w[0] != "--new" && w[0] != "--old")) return usage();
    } else if (c.name == "delete") {
        // INDEX must be 0 to 255, the range of CMGD's single byte.
        if (w.size() != 1 || !ParseCount(w[0], 255, value)) {
            problem = Wrong(c.name, "INDEX is a storage index, 0 to 255 (CMGD carries one byte)",
                            "INDEX 是存储序号，0 到 255（CMGD 只有一个字节）");
            return false;
        }
    } else if (c.name == "poll") {
        // Each option is written as --name=value or as --name value. An option at the end with no
        // value gets an empty value, which ParseCount rejects: "--interval 500 --count=3" passes,
        // "--interval" alone fails.
        for (std::size_t i = 0; i < w.size(); ++i) {
            std::string option = w[i];
            std::string v;
            if (const std::size_t eq = option.find('='); option.rfind("--", 0) == 0 && eq != std::string::npos) {
                v = option.substr(eq + 1);
                option.erase(eq);
            } else if (i + 1 < w.size()) {
                v = w[++i];
            }
            if ((option != "--interval" && option != "--count") || !ParseCount(v, 100000000, value)) return usage();
        }
    } else if (c.name == "linktest") {
        if (!w.empty()) return usage();
    } else if (c.name == "sleep") {
        // sleep takes exactly one count of milliseconds, 0 to 100000000.
        if (w.size() != 1 || !ParseCount(w[0], 100000000, value)) return usage();
    }
    // echo, stats and any other table name without a branch above pass with no argument checks.
    return true;
}

// Builds the usage line after the program's invocation, then the table's description, then notes:
// quoting for send, and --port for every command that needs a port. An unknown name gives an empty
// Said.
Said CommandHelp(const std::string& name) {
    const CommandInfo* c = Find(name);
    if (c == nullptr) return {};
    const std::string usage = std::string("vantorhost [options] ") + c->usage + "\n  ";
    std::string english = usage + c->english + "\n";
    std::string chinese = usage + c->chinese + "\n";
    if (name == "send") {
        english += "  The number is one argument: quote one written with spaces (\"+86 139 1234 5678\"); the text "
                   "is the rest. An empty text is not sent.\n";
        chinese += "  号码是一个参数：含空格的号码请加引号（\"+86 139 1234 5678\"）；其余部分是短信内容。空短信不发送。\n";
    }
    if (c->port) {
        english += "  Needs --port COMn (and --baud N); vantorhost detect names them.\n";
        chinese += "  需要 --port COMn（和 --baud N）；vantorhost detect 会给出它们。\n";
    }
    return {english, chinese};
}

// A one-line reminder printed after a problem. An unknown name points to the program's general
// help instead.
Said CommandUsageLine(const std::string& name) {
    const CommandInfo* c = Find(name);
    if (c == nullptr) return {"vantorhost --help lists the commands and options",
                              "vantorhost --help 列出所有命令和选项"};
    return {std::string("usage: ") + c->usage + "  (vantorhost " + name + " --help)",
            std::string("用法：") + c->usage + "（vantorhost " + name + " --help）"};
}

// Returns the first known word within the allowed distance of `word` lowered to lowercase: one
// edit for words of up to four characters, two for longer ones. Only `word` is lowered; the known
// words are compared as given. "SNED" becomes "sned", one swap away from "send", so "send" is
// returned.
std::string NearestWord(const std::string& word, const std::vector<std::string>& known) {
    // Optimal string alignment distance: a swap of two neighbours is one edit.
    auto distance = [](const std::string& a, const std::string& b) {
        // d[i][j] is the distance between the first i characters of a and the first j of b. The
        // first row and column are pure insertions or deletions.
        std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
        for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
        for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
                // Counts a swap of two neighbouring characters, "sned" for "send", as one edit
                // rather than two substitutions.
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
        return d[a.size()][b.size()];
    };
    std::string lower = word;
    for (char& ch : lower) if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    const std::size_t allowed = word.size() <= 4 ? 1 : 2;
    std::string best;
    // Starting one above the allowance means only words within it can replace the empty result.
    // The strict < keeps the earliest word on a tie.
    std::size_t bestDistance = allowed + 1;
    for (const std::string& k : known) {
        const std::size_t d = distance(lower, k);
        if (d < bestDistance) {
            best = k;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace vhost
