// vantorhost: drives Vantor.dll the way an HMI runtime does, from the command
// line. See usage() for the commands.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "console_text.h"
#include "debug_trace.h"
#include "host_session.h"
#include "detect.h"
#include "journal_command.h"
#include "module_loader.h"
#include "serial_probe.h"
#include "unregister.h"
#include "vantor_version.h"

namespace {

using vhost::Format;
using vhost::Language;
using vhost::Said;
using vhost::Say;
using vhost::SayErr;

// Exit statuses shared by Main and ParseArguments: 1 is set after a failed command, 2 is returned
// for a bad command line or session line, and 3 when registration, module creation, port opening
// or the baud limit stops the run.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSetup = 3;
// The fastest rate the driver opens the port at.
constexpr int kMaxBaud = 57600;

// --help: every command and option.
const Said kUsage = {
        "usage: vantorhost [options] COMMAND [ARGS...]\n"
        "       vantorhost [options] run \"COMMAND ARGS\" \"COMMAND ARGS\" ...\n"
        "       vantorhost [options] session      (commands from standard input, one per line)\n"
        "       vantorhost detect [--ports COM1-COM32] [--bauds 9600,19200,...] [--fix-rate 57600|0]\n"
        "       vantorhost unregister | --version | --help | COMMAND --help\n"
        "       vantorhost journal [--days N] [--parts | --undelivered MINUTES | --export csv|json]\n"
        "       vantorhost journal --folder PATH | --off | --on | --keep-days N | --keep-mb N | --keep-day-mb N\n"
        "                          | --delivery-reports on|off\n"
        "commands:\n"
        "  check REGISTER [TYPE]      register check: kind and sub-index, or the error text\n"
        "  read REGISTER              read packet; value, quality, time stamp\n"
        "  write REGISTER VALUE       write packet (texts become global atoms)\n"
        "  send NUMBER TEXT           Tele, MsgSend0/1, SEND, then SReturn; the number is one argument\n"
        "                             (quote \"+86 139 1234 5678\"); spaces, dashes, dots, parentheses removed\n"
        "  inbox [--new|--old]        NEW or OLD, then the message stores\n"
        "  delete INDEX               CMGD\n"
        "  poll [--interval MS] [--count N]   AT, NEW and the MsgNew/MsgNec slots each round\n"
        "  linktest                   the module's link test (IDeviceDriver::LinkTest)\n"
        "  sleep MS | echo TEXT       pauses and headings in scripts\n"
        "  stats [LABEL]              (run and session) memory, handle and global-atom counts\n"
        "  detect                     find the modem, check SIM, signal, network; name --port and the\n"
        "                             fastest --baud it answers reliably; --fix-rate sets the modem's rate\n"
        "  unregister                 remove the registration of the Vantor.dll beside this program\n"
        "  journal                    the journal's last day(s) of entries, for programs as CSV or JSON;\n"
        "                             where it goes (administrator)\n"
        "In run and session a word in double quotes keeps its spaces; after a failed command the rest\n"
        "are skipped and named. Each failure is followed by a line with its reason.\n"
        "options (also as --option=value):\n"
        "  --port COMn --baud N (300-57600) --data-bits N --stop-bits N --parity none|odd|even|mark|space\n"
        "  --timeout MS (reply time-out)  --trace (module trace lines)  --register (DllRegisterServer)\n"
        "  --time (duration of each module call)  --verbose (how the module was loaded)\n"
        "  --keep-going (run every command even after a failure)  --echo (show each command first)\n"
        "  --version (versions of vantorhost and of the Vantor.dll beside it)  -h, --help (this text)\n"
        "exit status: 0 done; 1 a command failed; 2 a usage error; 3 the module or the port could not be opened\n",
        "用法：vantorhost [选项] 命令 [参数...]\n"
        "      vantorhost [选项] run \"命令 参数\" \"命令 参数\" ...\n"
        "      vantorhost [选项] session      （从标准输入读取命令，每行一条）\n"
        "      vantorhost detect [--ports COM1-COM32] [--bauds 9600,19200,...] [--fix-rate 57600|0]\n"
        "      vantorhost unregister | --version | --help | 命令 --help\n"
        "      vantorhost journal [--days N] [--parts | --undelivered 分钟数 | --export csv|json]\n"
        "      vantorhost journal --folder 路径 | --off | --on | --keep-days N | --keep-mb N | --keep-day-mb N\n"
        "                         | --delivery-reports on|off\n"
        "命令：\n"
        "  check 寄存器 [类型]        检查寄存器：种类和子索引，或错误文本\n"
        "  read 寄存器                读数据包：值、品质、时间戳\n"
        "  write 寄存器 值            写数据包（文本作为全局原子传给模块）\n"
        "  send 号码 内容             依次写 Tele、MsgSend0/1、SEND，再读 SReturn；号码是一个参数\n"
        "                             （加引号 \"+86 139 1234 5678\"）；空格、短横线、点和括号会被去掉\n"
        "  inbox [--new|--old]        写 NEW 或 OLD，再读短信存储区\n"
        "  delete 序号                CMGD\n"
        "  poll [--interval 毫秒] [--count N]   每轮读 AT、NEW 和 MsgNew/MsgNec 存储区\n"
        "  linktest                   模块的链路测试（IDeviceDriver::LinkTest）\n"
        "  sleep 毫秒 | echo 文本     脚本中的暂停和标题\n"
        "  stats [标签]               （run 和 session 中）内存、句柄和全局原子的数量\n"
        "  detect                     查找调制解调器，检查 SIM 卡、信号、网络；给出 --port 和可靠应答的\n"
        "                             最快 --baud；--fix-rate 设置调制解调器的波特率\n"
        "  unregister                 删除本程序同一目录下 Vantor.dll 的注册\n"
        "  journal                    日志最近一天（或几天）的记录，可导出为 CSV 或 JSON 供程序使用；\n"
        "                             日志的位置（管理员）\n"
        "在 run 和 session 中，加双引号的词保留其中的空格；某条命令失败后，其余命令被跳过并列出。\n"
        "每次失败后都有一行说明原因。\n"
        "选项（也可写成 --选项=值）：\n"
        "  --port COMn --baud N（300-57600）--data-bits N --stop-bits N --parity none|odd|even|mark|space\n"
        "  --timeout 毫秒（应答超时）  --trace（模块的跟踪行）  --register（DllRegisterServer）\n"
        "  --time（每次模块调用的耗时）  --verbose（模块是如何加载的）\n"
        "  --keep-going（某条命令失败后仍运行其余命令）  --echo（先显示每条命令）\n"
        "  --version（vantorhost 及其同一目录下 Vantor.dll 的版本）  -h, --help（本说明）\n"
        "退出状态：0 完成；1 有命令失败；2 用法错误；3 无法打开模块或串口\n"};

// The FileVersion of a file's version resource, or empty.
std::string FileVersion(const std::wstring& path) {
    // Uses the usual two-call sequence: ask for the size, then fill a buffer of that size. A size
    // of 0 means no version resource could be read, and the result is empty.
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr)
        return {};
    // Only three parts are shown, major.minor.build. The fourth part, LOWORD(dwFileVersionLS), is
    // left out.
    return Format("%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)));
}

// The program's own version comes from the VANTOR_VERSION macro. The DLL's version comes from the
// resource of the file beside the executable, and an empty result is reported as not found.
void PrintVersion() {
    vhost::OutUtf8("vantorhost " VANTOR_VERSION "\n");
    const std::wstring dll = vhost::PathBesideExe(L"Vantor.dll");
    const std::string version = FileVersion(dll);
    Say({"Vantor.dll beside it: " + (version.empty() ? std::string("not found") : version) + "\n",
         "同一目录下的 Vantor.dll：" + (version.empty() ? std::string("未找到") : version) + "\n"});
}

// One line of process figures for soak runs: working set and private bytes
// (GetProcessMemoryInfo), open handles, and the string atoms in the global
// atom table (0xC000..0xFFFF). Wine answers GetProcessHandleCount with 0, so
// the handles are also counted by asking about every value up to 0x10000.
void PrintStats(const std::string& label) {
    using MemoryInfoFn = BOOL(WINAPI*)(HANDLE, PPROCESS_MEMORY_COUNTERS, DWORD);
    // Looked up at run time in kernel32. If the function is absent or the call fails, the counters
    // are zeroed, so both memory figures print as 0 rather than garbage.
    const auto memoryInfo = reinterpret_cast<MemoryInfoFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "K32GetProcessMemoryInfo")));
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (memoryInfo == nullptr || !memoryInfo(GetCurrentProcess(), &counters, sizeof counters)) counters = {};
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    unsigned probed = 0;
    // Handle values are multiples of 4, so only those are probed. Each value that
    // GetHandleInformation accepts counts as one open handle, which gives a count even where
    // GetProcessHandleCount reports 0.
    for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++probed;
    }
    unsigned atoms = 0;
    char name[256];
    // The 256-byte buffer is large enough for any atom name (at most 255 characters). A return
    // above 0 means the slot holds a string atom.
    for (unsigned atom = 0xC000; atom <= 0xFFFF; ++atom) {
        if (GlobalGetAtomNameA(static_cast<ATOM>(atom), name, sizeof name) > 0) ++atoms;
    }
    const std::string shown = vhost::Utf8(label);
    // Byte counts are shown in KiB by integer division, so 1536000 bytes prints as 1500.
    const auto workingSet = static_cast<unsigned long>(counters.WorkingSetSize / 1024);
    const auto privateBytes = static_cast<unsigned long>(counters.PagefileUsage / 1024);
    Say({Format("stats %s: working set %lu KiB, private %lu KiB, handles %u (GetProcessHandleCount %lu), "
                "global atoms %u\n",
                shown.c_str(), workingSet, privateBytes, probed, static_cast<unsigned long>(handles), atoms),
         Format("stats %s: 工作集 %lu KiB, 私有 %lu KiB, 句柄 %u (GetProcessHandleCount %lu), 全局原子 %u\n",
                shown.c_str(), workingSet, privateBytes, probed, static_cast<unsigned long>(handles), atoms)});
}

// The explicit empty check is needed because strtol on "" leaves end at the terminator and returns
// 0. A trailing character such as "9600x" fails the *end check. A value out of long range is
// clamped by strtol and then rejected by the inclusive low..high test.
bool ParseInt(const std::string& text, int low, int high, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

// The code is the index in kNames (none=0 through space=4), the same order as the Win32
// NOPARITY..SPACEPARITY values. Matching is case-sensitive, so "Odd" is rejected.
bool ParseParity(const std::string& text, int& code) {
    static const char* const kNames[] = {"none", "odd", "even", "mark", "space"};
    for (int i = 0; i < 5; ++i) {
        if (text == kNames[i]) {
            code = i;
            return true;
        }
    }
    return false;
}

// Trace lines carry raw modem bytes: show control characters as escapes so
// that a carriage return does not overwrite the line on a terminal. The rest
// is the module's text (GBK); returns UTF-8.
std::string Visible(const std::string& line) {
    // Escaping happens on the raw bytes before DriverText converts the text. Bytes of 0x80 and
    // above pass through untouched, so multibyte GBK characters stay intact. For example, "OK\r\n"
    // becomes the visible text OK\r\n.
    std::string out;
    for (const char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\r') out += "\\r";
        else if (b == '\n') out += "\\n";
        else if (b < 0x20 || b == 0x7F) out += Format("\\x%02X", b);
        else out += c;
    }
    return vhost::DriverText(out);
}

// ParseArguments fills this, and Main acts on it. commands and lines run in parallel: lines[k] is
// the text of commands[k], used for --echo and for the skipped list. In session mode both stay
// empty and fromInput is set instead.
struct Invocation {
    vhost::PortSettings port;
    bool trace = false;
    bool registerFirst = false;
    bool verbose = false;
    bool keepGoing = false;
    bool echo = false;
    vhost::CommandOptions commandOptions;
    std::vector<vhost::Command> commands;  // checked, to run in order
    std::vector<std::string> lines;        // run: each command as written
    bool fromInput = false;
    // Commands that do not load the module.
    enum class Standalone { kNone, kVersion, kHelp, kDetect, kUnregister, kJournal } standalone = Standalone::kNone;
    // The arguments after detect or journal, handed unchanged to RunDetect or RunJournal.
    std::vector<std::string> standaloneArgs;
};

// Read afresh on each call. Main stores it once in commandOptions.language for the commands.
Language TheLanguage() { return vhost::ConsoleLanguage(); }

// A usage error: the problem, then where to read more; exit status 2.
int UsageError(const vhost::Said& problem, const vhost::Said& more) {
    // Both lines go to standard error in the console's language.
    const Language l = TheLanguage();
    vhost::ErrUtf8("vantorhost: " + problem.In(l) + "\n" + more.In(l) + "\n");
    return kExitUsage;
}

const Said kSeeHelp = {"vantorhost --help lists the commands and options",
                              "vantorhost --help 列出所有命令和选项"};

// "--name=value" as two arguments, for the program's options and those of
// detect and journal; the words of a module command are left as given.
std::vector<std::string> SplitOptionValues(const std::vector<std::string>& args) {
    // Example: ["--baud=9600", "send", "--x=1"] becomes ["--baud", "9600", "send", "--x=1"]. The
    // first word without a leading dash switches splitting off for good unless that word is detect
    // or journal.
    std::vector<std::string> out;
    bool options = true;
    for (const std::string& a : args) {
        const std::size_t eq = a.find('=');
        if (options && a.rfind("--", 0) == 0 && eq != std::string::npos) {
            out.push_back(a.substr(0, eq));
            out.push_back(a.substr(eq + 1));
            continue;
        }
        // Options and their values are checked only while options is still true. Once it turns
        // false, no later word can turn it back on.
        if (options && a.rfind("-", 0) != 0) {
            // The command word: only detect's and journal's options go on being split.
            options = a == "detect" || a == "journal";
        }
        out.push_back(a);
    }
    return out;
}

bool IsHelp(const std::string& a) { return a == "-h" || a == "--help"; }

// Built once on first use: the module's command words plus the words this program handles itself.
// The help branch of ParseArguments uses it to tell a known word from an unknown one.
const std::vector<std::string>& AllCommandWords() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w = vhost::ModuleCommands();
        for (const char* extra : {"run", "session", "detect", "unregister", "journal", "help"}) w.emplace_back(extra);
        return w;
    }();
    return words;
}

// --help after detect, unregister, journal, run and session.
void PrintWordHelp(const std::string& word) {
    // The chain picks a text by word. The last branch, the session text, is taken for any word not
    // named before it.
    const Language l = TheLanguage();
    const vhost::Said said =
        word == "detect"
            ? vhost::Said{"vantorhost detect [--ports COM1-COM32] [--bauds 9600,19200,...] [--fix-rate 57600|0]\n  finds the modem, checks "
                          "SIM, signal, network and service centre, and names --port and the fastest --baud at which it "
                          "answers reliably (link tests and a listing at each rate); only reads\n"
                          "  --fix-rate N sets the first modem found to N baud (AT+IPR=N, kept when switched off; 0: "
                          "autobauding) and checks it answers there, else puts the old setting back\n",
                          "vantorhost detect [--ports COM1-COM32] [--bauds 9600,19200,...] [--fix-rate 57600|0]\n  查找调制解调器，检查 SIM 卡、"
                          "信号、网络和短信中心，并给出 --port 和可靠应答的最快 --baud（每个波特率做链路测试和一次短信列表）；"
                          "只读取，不修改设置\n  --fix-rate N 把找到的第一个调制解调器设为 N 波特（AT+IPR=N，断电后仍保持；"
                          "0：自动识别波特率），并检查它在该波特率应答，否则恢复原设置\n"}
        : word == "unregister"
            ? vhost::Said{"vantorhost unregister\n  removes the registration of the Vantor.dll beside vantorhost.exe\n",
                          "vantorhost unregister\n  删除 vantorhost.exe 同一目录下 Vantor.dll 的注册\n"}
        : word == "journal"
            ? vhost::Said{vhost::JournalUsage(Language::kEnglish), vhost::JournalUsage(Language::kChinese)}
        : word == "run"
            ? vhost::Said{"vantorhost [options] run \"COMMAND ARGS\" \"COMMAND ARGS\" ...\n  runs the commands in one "
                          "process on one open port; in each, a word in double quotes keeps its spaces (send "
                          "\"+86 139 1234 5678\" hello); after a failure the rest are skipped (--keep-going runs them)\n",
                          "vantorhost [options] run \"命令 参数\" \"命令 参数\" ...\n  在一个进程、一个打开的串口上依次运行"
                          "这些命令；命令中加双引号的词保留其中的空格（send \"+86 139 1234 5678\" 你好）；某条命令失败后，"
                          "其余命令被跳过（--keep-going 继续运行）\n"}
            : vhost::Said{"vantorhost [options] session < commands.txt\n  one command a line from standard input, "
                          "quoted as in run; '#' starts a comment; after a failure the rest are skipped "
                          "(--keep-going runs them)\n",
                          "vantorhost [options] session < commands.txt\n  从标准输入每行读取一条命令，引号规则同 run；"
                          "'#' 开始注释；某条命令失败后，其余命令被跳过（--keep-going 继续运行）\n"};
    vhost::OutUtf8(said.In(l));
}


// Returns -1 when the arguments were understood, else the exit code.
int ParseArguments(const std::vector<std::string>& given, Invocation& inv) {
    // Options come first: parsing stops at the first argument without a leading dash, and that
    // argument is taken as the command word. --version and --help end parsing at once, whatever
    // follows them.
    const std::vector<std::string> args = SplitOptionValues(given);
    const Language l = TheLanguage();
    std::size_t i = 0;
    for (; i < args.size() && args[i].rfind("-", 0) == 0; ++i) {
        const std::string& option = args[i];
        if (option == "--version") {
            inv.standalone = Invocation::Standalone::kVersion;
            return -1;
        }
        if (IsHelp(option)) {
            inv.standalone = Invocation::Standalone::kHelp;
            return -1;
        }
        if (option == "--trace") { inv.trace = true; continue; }
        if (option == "--register") { inv.registerFirst = true; continue; }
        if (option == "--verbose") { inv.verbose = true; continue; }
        if (option == "--time") { inv.commandOptions.showTimes = true; continue; }
        if (option == "--keep-going") { inv.keepGoing = true; continue; }
        if (option == "--echo") { inv.echo = true; continue; }
        // Any option not matched above must be one of these value-taking ones. An unknown option
        // is reported with the closest known spelling when NearestWord finds one.
        static const char* const kValued[] = {"--port", "--baud", "--data-bits", "--stop-bits", "--parity", "--timeout"};
        if (std::find(std::begin(kValued), std::end(kValued), option) == std::end(kValued)) {
            const std::string nearest = vhost::NearestWord(option, {"--port", "--baud", "--data-bits", "--stop-bits",
                "--parity", "--timeout", "--trace", "--register", "--verbose", "--time", "--keep-going", "--echo",
                "--version", "--help"});
            const std::string shown = vhost::Utf8(option);
            return UsageError(nearest.empty() ? vhost::Said{"unknown option " + shown, "未知选项 " + shown}
                                           : vhost::Said{"unknown option " + shown + "; did you mean " + nearest + "?",
                                                         "未知选项 " + shown + "；是否要输入 " + nearest + "？"},
                              kSeeHelp);
        }
        // A valued option as the last argument has nothing to take.
        if (i + 1 >= args.size()) {
            return UsageError({option + " needs a value", option + " 缺少值"}, kSeeHelp);
        }
        // The next argument is taken as the value even if it starts with a dash.
        const std::string v = args[++i];
        bool ok = false;
        const char* english = "";
        const char* chinese = "";
        if (option == "--port") {
            ok = !v.empty() && v.size() < 32;
            english = "a port name such as COM5";
            chinese = "串口名，例如 COM5";
            if (ok) inv.port.name = v;
        } else if (option == "--baud") {
            // The range here is wide on purpose of parsing only. Main later refuses anything over
            // kMaxBaud with exit status 3 rather than 2.
            ok = ParseInt(v, 1, 1000000, inv.port.baud);
            english = "a baud rate such as 9600";
            chinese = "波特率，例如 9600";
        } else if (option == "--data-bits") {
            ok = ParseInt(v, 4, 8, inv.port.dataBits);
            english = "4 to 8";
            chinese = "4 到 8";
        } else if (option == "--stop-bits") {
            ok = ParseInt(v, 1, 2, inv.port.stopBits);
            english = "1 or 2";
            chinese = "1 或 2";
        } else if (option == "--parity") {
            ok = ParseParity(v, inv.port.parity);
            english = "none, odd, even, mark or space";
            chinese = "none、odd、even、mark 或 space";
        } else {
            // The remaining valued option is --timeout, so this branch handles it.
            ok = ParseInt(v, 0, 32767, inv.port.replyTimeoutMs);
            english = "milliseconds, 0 to 32767";
            chinese = "毫秒数，0 到 32767";
        }
        if (!ok) {
            const std::string shown = vhost::Utf8(v);
            return UsageError({option + " takes " + english + ", not '" + shown + "'",
                               option + " 的值应为" + chinese + "，而不是“" + shown + "”"},
                              kSeeHelp);
        }
    }
    if (i >= args.size()) {
        return UsageError({"no command", "没有命令"}, kSeeHelp);
    }
    const std::string& word = args[i];
    const std::vector<std::string> after(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    // help with no word, or with a word that is neither a module command nor one of
    // AllCommandWords, shows the full usage. A module command shows its own help, and the rest go
    // to PrintWordHelp. Every printing path here ends the program with 0.
    if (word == "help") {
        if (!after.empty() && vhost::CommandHelp(after[0]).empty() &&
            std::find(AllCommandWords().begin(), AllCommandWords().end(), after[0]) == AllCommandWords().end()) {
            inv.standalone = Invocation::Standalone::kHelp;
            return -1;
        }
        if (after.empty()) {
            inv.standalone = Invocation::Standalone::kHelp;
            return -1;
        }
        if (!vhost::CommandHelp(after[0]).empty()) vhost::OutUtf8(vhost::CommandHelp(after[0]).In(l));
        else PrintWordHelp(after[0]);
        return 0;
    }
    const bool helpAfter = !after.empty() && IsHelp(after[0]);
    if (word == "detect" || word == "unregister" || word == "journal") {
        // For these three words, --help anywhere among their arguments wins over running them.
        if (helpAfter || std::any_of(after.begin(), after.end(), IsHelp)) {
            PrintWordHelp(word);
            return 0;
        }
        inv.standalone = word == "detect"    ? Invocation::Standalone::kDetect
                         : word == "journal" ? Invocation::Standalone::kJournal
                                             : Invocation::Standalone::kUnregister;
        inv.standaloneArgs = after;
        // standalone is already set, but the usage error return means Main never acts on it.
        if (inv.standalone == Invocation::Standalone::kUnregister && !after.empty()) {
            return UsageError({"unregister takes no arguments: it removes the registration of the Vantor.dll beside "
                               "vantorhost.exe",
                               "unregister 不带参数：它删除 vantorhost.exe 同一目录下 Vantor.dll 的注册"},
                              {"vantorhost unregister --help", "vantorhost unregister --help"});
        }
        return -1;
    }
    if (word == "run" || word == "session") {
        if (helpAfter) {
            PrintWordHelp(word);
            return 0;
        }
        if (word == "session") {
            if (!after.empty()) {
                return UsageError({"session reads its commands from standard input and takes no arguments",
                                   "session 从标准输入读取命令，不带参数"},
                                  {"vantorhost session --help", "vantorhost session --help"});
            }
            inv.fromInput = true;
            return -1;
        }
        // Every quoted argument is parsed as a whole command line and checked before anything
        // runs. The first bad one stops the program with exit 2 and the usage line of that
        // command, so no command runs at all.
        for (const std::string& line : after) {
            vhost::Command c;
            vhost::Said problem;
            if (!vhost::CommandFromLine(line, c, problem) || !vhost::CheckCommand(c, problem)) {
                return UsageError({problem.english + " (in \"" + vhost::Utf8(line) + "\")",
                                   problem.chinese + "（在“" + vhost::Utf8(line) + "”中）"},
                                  vhost::CommandUsageLine(c.name));
            }
            inv.commands.push_back(c);
            inv.lines.push_back(line);
        }
        return -1;
    }
    // A single command is made from the remaining arguments as separate words.
    vhost::Command c = vhost::CommandFromArguments({args.begin() + static_cast<std::ptrdiff_t>(i), args.end()});
    vhost::Said problem;
    if (!vhost::CheckCommand(c, problem)) {
        const bool known = !vhost::CommandHelp(c.name).empty();
        return UsageError(problem, known ? vhost::CommandUsageLine(c.name) : kSeeHelp);
    }
    if (c.help) {
        vhost::OutUtf8(vhost::CommandHelp(c.name).In(l));
        return 0;
    }
    inv.commands.push_back(c);
    std::string line;
    // The echo and skipped-list text is rebuilt by joining the words with single spaces, so any
    // quoting the shell removed is not shown.
    for (std::size_t k = i; k < args.size(); ++k) line += (k > i ? " " : "") + args[k];
    inv.lines.push_back(line);
    return -1;
}

const vhost::Said kNoPort = {
    "no --port: name the modem's port, e.g. --port COM5 --baud 9600 (vantorhost detect finds them)",
    "缺少 --port：请指定调制解调器的串口，例如 --port COM5 --baud 9600（vantorhost detect 可以找到它们）"};

// Why the module could not open the port, from the port itself.
vhost::Said PortProblem(const vhost::PortSettings& port) {
    // Only names of the form COMn with n from 1 to 256 are probed; the prefix match ignores case,
    // so "com5" gives 5. The port is opened directly to say why the module failed. A name such as
    // "COM" or "PORT1", or a port that does open, falls through to blaming the settings.
    const std::string name = vhost::Utf8(port.name);
    int number = 0;
    const bool com = (port.name.size() > 3 && _strnicmp(port.name.c_str(), "COM", 3) == 0 &&
                      ParseInt(port.name.substr(3), 1, 256, number));
    if (com) {
        vhost::SerialProbe probe;
        unsigned long error = 0;
        switch (probe.OpenPort(number, error)) {
            case vhost::SerialProbe::Open::kMissing:
                return {name + " does not exist on this computer: vantorhost detect lists the ports where a modem "
                        "answers",
                        "本机上不存在端口 " + name + "：vantorhost detect 可以找出有调制解调器应答的端口"};
            case vhost::SerialProbe::Open::kBusy:
                return {name + " is in use by another program (the HMI runtime?): close it, then try again",
                        name + " 正被其他程序占用（HMI 运行系统？）：请先关闭该程序再试"};
            case vhost::SerialProbe::Open::kFailed:
                return {Format("%s cannot be opened (error %lu): check the port in the Device Manager", name.c_str(),
                               error),
                        Format("无法打开 %s（错误 %lu）：请在设备管理器中检查该串口", name.c_str(), error)};
            case vhost::SerialProbe::Open::kOpened: break;
        }
    }
    return {"the driver refused the port settings: check --baud, --data-bits, --stop-bits and --parity",
            "驱动程序拒绝了这些串口设置：请检查 --baud、--data-bits、--stop-bits 和 --parity"};
}

// The module's trace lines of one call, read through the debug-output
// listener. With --trace it listens all the time and prints every line;
// otherwise it keeps the lines only during the calls whose failure it
// explains. The quiet listener starts at the first such call and stays for
// the process: no thread and no handles made and closed per call.
class Tap : public vhost::TraceTap {
public:
    // always_ is the --trace listener, or null when tracing is off or failed to start.
    explicit Tap(vhost::DebugTraceListener* always) : always_(always) {}
    void Always(vhost::DebugTraceListener* always) { always_ = always; }
    // Each call starts with an empty list. The quiet listener is started at most once: listening_
    // stays true after the first success, and a failed start is tried again at the next Begin.
    void Begin() override {
        std::lock_guard<vhost::SlimLock> guard(lock_);
        lines_.clear();
        keeping_ = true;
        if (always_ == nullptr && !listening_) {
            Said why;
            listening_ = quiet_.Start([this](const std::string& line) { Keep(line); }, why);
        }
    }
    // Flushing comes before taking the lock so that lines the call produced still pass through
    // Keep while keeping_ is true. The list is moved out, and the next Begin clears what is left.
    std::vector<std::string> End() override {
        if (always_ != nullptr) {
            always_->Flush();
        } else if (listening_) {
            quiet_.Flush();
        }
        std::lock_guard<vhost::SlimLock> guard(lock_);
        keeping_ = false;
        return std::move(lines_);
    }
    // True if either listener is running, meaning End can return real trace lines.
    bool Listening() const override { return always_ != nullptr || listening_; }
    // Called from the listener's callback as well as the --trace printer, so the lock guards
    // lines_ and keeping_. Lines arriving between End and the next Begin are dropped.
    void Keep(const std::string& line) {
        std::lock_guard<vhost::SlimLock> guard(lock_);
        if (keeping_) lines_.push_back(line);
    }

private:
    // Not owned: Main's trace listener outlives the tap within Main.
    vhost::DebugTraceListener* always_;
    vhost::DebugTraceListener quiet_;
    // Set once quiet_ starts, and never cleared.
    bool listening_ = false;
    bool keeping_ = false;
    vhost::SlimLock lock_;
    std::vector<std::string> lines_;
};

// Steps run in order: convert and parse the arguments, dispatch the standalone words (none of
// which load the module), check port and baud, start tracing, register and create the module, open
// the port, run the commands, then close the port and stop tracing.
int Main() {
    std::vector<std::string> args;
    for (const std::wstring& wide : vhost::CommandLineArguments()) {
        // Arguments are handed to the module in the ANSI code page. Any argument that cannot be
        // converted stops everything with exit 2 before parsing.
        auto ansi = vhost::WideToAnsi(wide);
        if (!ansi) {
            return UsageError({"an argument has characters outside the ANSI code page " + std::to_string(GetACP()),
                               "有参数含有 ANSI 代码页 " + std::to_string(GetACP()) + " 以外的字符"},
                              kSeeHelp);
        }
        args.push_back(*ansi);
    }
    Invocation inv;
    inv.commandOptions.language = TheLanguage();
    const Language language = inv.commandOptions.language;
    // ParseArguments returns -1 to go on. Any other value is already the exit status, including 0
    // after help was printed.
    if (const int code = ParseArguments(args, inv); code >= 0) return code;
    switch (inv.standalone) {
        case Invocation::Standalone::kNone: break;
        case Invocation::Standalone::kVersion: PrintVersion(); return 0;
        case Invocation::Standalone::kHelp: Say(kUsage); return 0;
        case Invocation::Standalone::kDetect: return vhost::RunDetect(inv.standaloneArgs);
        case Invocation::Standalone::kUnregister: return vhost::RunUnregister(vhost::PathBesideExe(L"Vantor.dll"));
        case Invocation::Standalone::kJournal: return vhost::RunJournal(inv.standaloneArgs);
    }
    // This check covers only commands known now, from run or the command line. Session lines are
    // checked one by one in runOne.
    if (inv.port.name.empty() &&
        std::any_of(inv.commands.begin(), inv.commands.end(), [](const vhost::Command& c) { return vhost::NeedsPort(c.name); }))
        return UsageError(kNoPort, kSeeHelp);
    // Checked only when a port is named. A --baud above the limit with no port is otherwise
    // ignored.
    if (!inv.port.name.empty() && inv.port.baud > kMaxBaud) {
        vhost::ErrUtf8(Format(language == Language::kChinese
                                  ? "vantorhost: 驱动程序打开串口最高 %d 波特，不能用 %d：请把调制解调器设为 %d 或更低"
                                    "（AT+IPR=%d，或 AT+IPR=0 自动识别），再用 --baud %d\n"
                                  : "vantorhost: the driver opens the port at %d baud at most, not %d: set the modem "
                                    "to %d or lower (AT+IPR=%d, or AT+IPR=0 to autobaud) and use --baud %d\n",
                              kMaxBaud, inv.port.baud, kMaxBaud, kMaxBaud, kMaxBaud));
        return kExitSetup;
    }

    // With --trace, each line is printed and also handed to the tap, so failure explanations still
    // get the lines. If Start fails, the tap keeps a null listener and falls back to its own quiet
    // one.
    vhost::DebugTraceListener trace;
    Tap tap(nullptr);
    if (inv.trace) {
        Said why;
        if (trace.Start([&tap](const std::string& line) {
                vhost::OutUtf8("  trace| " + Visible(line) + "\n");
                tap.Keep(line);
            }, why)) {
            tap.Always(&trace);
        } else {
            SayErr({"vantorhost: --trace: " + why.english + "; continuing without trace lines\n",
                    "vantorhost: --trace：" + why.chinese + "；继续运行，但没有跟踪行\n"});
        }
    }

    vhost::ModuleLoader loader;
    Said report;
    // Registration runs before creation, and its result is always printed. A failed registration
    // ends the run with exit 3 before any module is created.
    if (inv.registerFirst) {
        const bool registered = loader.Register(report);
        Say({"register: " + report.english + "\n", "register: " + report.chinese + "\n"});
        if (!registered) return kExitSetup;
    }
    const bool created = loader.Create(report);
    // The loader's report is printed only with --verbose or on failure; a failure goes to standard
    // error.
    if (inv.verbose || !created) {
        (created ? Say : SayErr)({"module: " + report.english + "\n", "module: " + report.chinese + "\n"});
    }
    if (!created) return kExitSetup;

    // The block ends session and commands before trace.Stop runs.
    int exitCode = 0;
    {
        vhost::HostSession session(loader.Driver(), loader.Sharing());
        // Flushing after every module call makes its trace lines come out before whatever
        // vantorhost prints next.
        session.SetAfterCall([&trace] { trace.Flush(); });
        vhost::Commands commands(session, inv.commandOptions);
        commands.SetTraceTap(&tap);
        bool portOpen = false;
        if (!inv.port.name.empty()) {
            // If the module refuses the port, PortProblem explains why, and the run ends with exit
            // 3 before any command.
            portOpen = session.OpenPort(inv.port);
            if (!portOpen) {
                const std::string name = vhost::Utf8(inv.port.name);
                Say({Format("open %s: FAILED (OpenPort result 0)\n", name.c_str()),
                     Format("open %s: 失败 (OpenPort 结果 0)\n", name.c_str())});
                vhost::ErrUtf8("vantorhost: " + PortProblem(inv.port).In(language) + "\n");
                return kExitSetup;
            }
            if (inv.verbose) {
                const std::string name = vhost::Utf8(inv.port.name);
                const vhost::PortSettings& p = inv.port;
                Say({Format("open %s: %d baud, %d data bits, parity %d, %d stop bit(s), reply time-out %d ms\n",
                            name.c_str(), p.baud, p.dataBits, p.parity, p.stopBits, p.replyTimeoutMs),
                     Format("open %s: %d 波特，%d 个数据位，校验 %d，%d 个停止位，应答超时 %d 毫秒\n",
                            name.c_str(), p.baud, p.dataBits, p.parity, p.stopBits, p.replyTimeoutMs)});
            }
        }
        // Runs one command; false when the commands after it are to be skipped.
        auto runOne = [&](const vhost::Command& c, const std::string& line) {
            if (inv.echo && !c.name.empty() && c.name != "echo") vhost::OutUtf8("> " + vhost::Utf8(line) + "\n");
            if (c.name == "stats") {
                std::string label;
                for (const std::string& w : c.words) label += (label.empty() ? "" : " ") + w;
                PrintStats(label.empty() ? "now" : label);
                return true;
            }
            if (vhost::NeedsPort(c.name) && !portOpen) {
                exitCode = kExitUsage;
                vhost::ErrUtf8("vantorhost: " + kNoPort.In(language) + "\n");
                return inv.keepGoing;
            }
            const bool ok = commands.Run(c);
            if (!ok && exitCode == 0) exitCode = kExitFailed;
            return ok || inv.keepGoing;
        };
        // Lists the commands that will not run, one per indented line; nothing is printed when
        // none are left.
        auto skipped = [&](const std::vector<std::string>& rest) {
            if (rest.empty()) return;
            std::string list;
            for (const std::string& line : rest) list += "\n  " + vhost::Utf8(line);
            vhost::OutUtf8((language == Language::kChinese ? "因上一条命令失败而跳过（--keep-going 会继续运行）："
                                                          : "skipped after the failure (--keep-going runs them):") +
                           list + "\n");
        };
        if (inv.fromInput) {
            // Lines are read and run one at a time, so a session can be fed as it goes. A line
            // that fails to parse or check sets exit status 2 and stops the session unless
            // --keep-going.
            while (auto line = vhost::ReadInputLine()) {
                vhost::Command c;
                vhost::Said problem;
                bool go = true;
                if (!vhost::CommandFromLine(*line, c, problem) || !vhost::CheckCommand(c, problem)) {
                    if (inv.echo) vhost::OutUtf8("> " + vhost::Utf8(*line) + "\n");
                    vhost::ErrUtf8("vantorhost: " + problem.In(language) + "\n" +
                                   vhost::CommandUsageLine(c.name).In(language) + "\n");
                    exitCode = kExitUsage;
                    go = inv.keepGoing;
                } else {
                    go = runOne(c, *line);
                }
                // After a stop the rest of the input is still read to the end so it can be listed.
                // Lines that parse to no command name, such as blank or comment lines, are left
                // out, while lines that fail to parse are listed.
                if (!go) {
                    std::vector<std::string> rest;
                    while (auto more = vhost::ReadInputLine()) {
                        vhost::Command next;
                        vhost::Said ignored;
                        if (vhost::CommandFromLine(*more, next, ignored) && next.name.empty()) continue;
                        rest.push_back(*more);
                    }
                    skipped(rest);
                    break;
                }
            }
        } else {
            // The skipped list leaves out entries with no command name.
            for (std::size_t k = 0; k < inv.commands.size(); ++k) {
                if (!runOne(inv.commands[k], inv.lines[k])) {
                    std::vector<std::string> rest;
                    for (std::size_t j = k + 1; j < inv.commands.size(); ++j)
                        if (!inv.commands[j].name.empty()) rest.push_back(inv.lines[j]);
                    skipped(rest);
                    break;
                }
            }
        }
        // The port is closed only if this run opened it. The last flush prints any trace lines
        // that arrived after the final command.
        if (portOpen) session.ClosePort();
        trace.Flush();
    }
    // Stop runs after the block, so the session and command objects are gone before the listener
    // stops.
    trace.Stop();
    return exitCode;
}

}  // namespace

// All the work is in Main, whose return value is the process exit status.
int main() { return Main(); }
