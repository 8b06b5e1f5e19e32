#include "journal_command.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#include "command_line.h"
#include "console_text.h"
#include "journal_lines.h"
#include "received_parts.h"
#include "com/whole_file.h"
#include "journal/day_file_name.h"
#include "journal/line_format.h"
#include "journal/result_text.h"
#include "journal/settings.h"
#include "sms/subscriber.h"

namespace vhost {
namespace {

namespace jr = vantor::journal;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* T(Language language, const char* english, const char* chinese) {
    return language == Language::kChinese ? chinese : english;
}

// The journal's column names and event names in the console's language.
struct Word {
    const char* english;
    const char* chinese;
};
constexpr Word kColumns[] = {
    {"time", "时间"},        {"port", "端口"},       {"event", "事件"},  {"number", "号码"},
    {"parts", "分段"},       {"references", "参考号"}, {"result", "结果"}, {"error", "错误"},
    {"meaning", "含义"},     {"text", "内容"},
};
constexpr Word kEvents[] = {
    {"sent", "已发送"},          {"refused", "被拒绝"},     {"outcome unknown", "结果未知"},
    {"received", "已接收"},      {"deleted", "已删除"},     {"link lost", "链路中断"},
    {"link back", "链路恢复"},   {"modem restarted", "调制解调器重启"},
    {"not journaled", "未记录"},      {"delivered", "已送达"},   {"not delivered", "未送达"},
    {"still trying", "仍在尝试"},
};

// A journal line's fields as one line, its event and result in `language`
// (the result by the driver's own list of them; one it does not know as
// stored).
std::string Localized(std::vector<std::string> fields, Language language) {
    if (language == Language::kChinese && fields.size() >= 7) {
        for (const Word& w : kEvents)
            if (fields[2] == w.english) fields[2] = w.chinese;
        char result[512];
        if (jr::ChineseResult(fields[6].c_str(), result, sizeof result)) fields[6] = result;
    }
    std::string line;
    for (std::size_t k = 0; k < fields.size(); ++k) line += (k ? "\t" : "") + fields[k];
    return line;
}

// A journal line with its fields as they were: the text mark that keeps a
// spreadsheet from taking a field for a formula or a number is dropped.
std::string Unmarked(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    bool fieldStart = true;
    for (const char c : line) {
        if (!(fieldStart && c == jr::kTextMark)) out += c;
        fieldStart = c == '\t';
    }
    return out;
}

// The journal's columns; with `delivery`, the listing's column after them.
std::string HeaderLine(Language language, bool delivery) {
    std::string out;
    for (const Word& w : kColumns) out += std::string(out.empty() ? "" : "\t") + T(language, w.english, w.chinese);
    if (delivery) out += std::string("\t") + T(language, "delivery", "送达");
    return out + "\n";
}

bool ParseNumber(const std::string& text, long low, long high, long& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

// --- settings (HKLM\SOFTWARE\Vantor) ---

// Writes or (value null) removes one value; 0 or the Win32 error.
LONG SetValue(const char* name, DWORD type, const void* value, DWORD size) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, jr::kRegistryKey, 0, nullptr, 0,
                                  KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    if (value != nullptr) {
        status = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(value), size);
    } else {
        status = RegDeleteValueA(key, name);
        if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return status;
}

LONG SetText(const char* name, const std::string& text) {
    return SetValue(name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

LONG SetBound(const char* name, long value) {
    if (value == 0) return SetValue(name, REG_DWORD, nullptr, 0);
    const DWORD number = static_cast<DWORD>(value);
    return SetValue(name, REG_DWORD, &number, sizeof number);
}

// A folder the driver can find whatever its current directory: a drive and
// its root ("D:\..."), or a share ("\\server\share\...").
bool IsAbsoluteFolder(const std::string& path) {
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        (path[2] == '\\' || path[2] == '/'))
        return true;
    return path.size() >= 3 && path[0] == '\\' && path[1] == '\\';
}

void PrintWhere(Language language) {
    const jr::Settings s = jr::ReadSettings();
    if (!s.on) {
        OutUtf8(T(language, "Journal: off (vantorhost journal --on turns it on)\n",
                  "短信日志：已关闭（vantorhost journal --on 可重新开启）\n"));
        return;
    }
    const std::string folder = WideToUtf8(AnsiToWide(s.folder));
    OutUtf8(Format(T(language, "Journal: %s (day files kept %lu days, at most %lu MB in all, %lu MB a day)\n",
                     "短信日志：%s（按天保存，保留 %lu 天，总共最多 %lu MB，每天最多 %lu MB）\n"),
                   folder.c_str(), static_cast<unsigned long>(s.days),
                   static_cast<unsigned long>(s.megabytes),
                   static_cast<unsigned long>(std::min(s.dayMegabytes, s.megabytes))));
    OutUtf8(jr::DeliveryReportsOn()
                ? T(language, "Delivery reports: on (vantorhost journal --delivery-reports off turns them off)\n",
                    "送达报告：已开启（vantorhost journal --delivery-reports off 可关闭）\n")
                : T(language, "Delivery reports: off (vantorhost journal --delivery-reports on turns them on)\n",
                    "送达报告：已关闭（vantorhost journal --delivery-reports on 可开启）\n"));
}

int ReportFailure(LONG status, Language language) {
    const bool denied = status == ERROR_ACCESS_DENIED;
    ErrUtf8(language == Language::kChinese
                ? Format("vantorhost journal：无法写入注册表（HKLM\\%s）：错误 %ld%s\n", jr::kRegistryKey,
                         static_cast<long>(status), denied ? "（请以管理员身份运行）" : "")
                : Format("vantorhost journal: the registry (HKLM\\%s) could not be written: error %ld%s\n",
                         jr::kRegistryKey, static_cast<long>(status), denied ? " (run as administrator)" : ""));
    return kExitFailed;
}

// --- the entries ---

// Said with "access denied": who may read the journal.
const Said kForWhom = {" (the journal is for administrators, SYSTEM and the account that runs the HMI)",
                       "（日志只供管理员、SYSTEM 和运行 HMI 的帐户读取）"};


// The local day `back` days before today, "YYYY-MM-DD".
std::string DayBefore(int back) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    now.wHour = 12;  // midday: a day back is always the day before, whatever the clock does
    FILETIME time{};
    SystemTimeToFileTime(&now, &time);
    ULARGE_INTEGER t{};
    t.LowPart = time.dwLowDateTime;
    t.HighPart = time.dwHighDateTime;
    t.QuadPart -= static_cast<ULONGLONG>(back) * 24ull * 3600ull * 10000000ull;
    time.dwLowDateTime = t.LowPart;
    time.dwHighDateTime = t.HighPart;
    SYSTEMTIME day{};
    FileTimeToSystemTime(&time, &day);
    return Format("%04u-%02u-%02u", day.wYear, day.wMonth, day.wDay);
}


// "2026-12-09 03:12:05.123 +08:00" as a local time in 100-ns units; 0 when
// the field is no such time.
ULONGLONG LocalTimeOf(const std::string& field) {
    SYSTEMTIME t{};
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (std::sscanf(field.c_str(), "%4u-%2u-%2u %2u:%2u:%2u", &y, &mo, &d, &h, &mi, &sec) != 6) return 0;
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(mo);
    t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h);
    t.wMinute = static_cast<WORD>(mi);
    t.wSecond = static_cast<WORD>(sec);
    FILETIME f{};
    if (!SystemTimeToFileTime(&t, &f)) return 0;
    return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

// --- delivery: the status reports journaled on a sent message ---

bool IsSent(const std::vector<std::string>& f) { return f.size() >= 10 && f[2] == "sent"; }
bool IsFinal(const std::vector<std::string>& f) { return f[2] == "delivered" || f[2] == "not delivered"; }
bool IsReport(const std::vector<std::string>& f) { return f.size() >= 10 && (IsFinal(f) || f[2] == "still trying"); }

// The message references of a sent line's `references` field, "17 18 19".
std::vector<std::string> References(const std::string& field) {
    std::vector<std::string> refs;
    std::size_t start = 0;
    while (start < field.size()) {
        std::size_t end = field.find(' ', start);
        if (end == std::string::npos) end = field.size();
        if (end > start) refs.push_back(field.substr(start, end - start));
        start = end + 1;
    }
    return refs;
}

// The lines read, each also as its fields (without text marks); and for each
// number and reference, the sent lines under that reference and the status
// reports on it, in order, so that a message's reports are found without
// reading the lines of every other message to the same number.
struct Entries {
    std::vector<std::string> lines;
    std::vector<std::vector<std::string>> fields;
    std::unordered_map<std::string, std::vector<std::size_t>> byReference;

    // One key for a subscriber's number however it is written.
    static std::string Key(const std::string& number, const std::string& reference) {
        return std::string(vantor::sms::SubscriberKey(number)) + '\t' + reference;
    }
    void Add(std::string line) {
        const std::size_t i = lines.size();
        lines.push_back(std::move(line));
        fields.push_back(FieldsOf(lines.back()));
        const std::vector<std::string>& f = fields.back();
        if (IsSent(f))
            for (const std::string& ref : References(f[5])) byReference[Key(f[3], ref)].push_back(i);
        else if (IsReport(f))
            byReference[Key(f[3], f[5])].push_back(i);
    }
};

// One part of a sent message: its reference and the report lines on it, in
// the order journaled.
struct PartReports {
    std::string reference;
    std::vector<const std::vector<std::string>*> reports;
    bool Final() const {
        return std::any_of(reports.begin(), reports.end(), [](const auto* r) { return IsFinal(*r); });
    }
};

// The parts of the sent message `entries.lines[i]`, one for each of its
// references: a report belongs to the last message before it that went to
// its number under its reference, so a later message to the same number
// under the same reference (they come round every 256 messages) takes the
// reports that follow it.
std::vector<PartReports> ReportsOn(const Entries& entries, std::size_t i) {
    const std::vector<std::string>& sent = entries.fields[i];
    std::vector<PartReports> parts;
    for (std::string& ref : References(sent[5])) {
        PartReports part{std::move(ref), {}};
        const std::vector<std::size_t>& same = entries.byReference.at(Entries::Key(sent[3], part.reference));
        for (auto j = std::upper_bound(same.begin(), same.end(), i); j != same.end(); ++j) {
            const std::vector<std::string>& r = entries.fields[*j];
            if (!vantor::sms::SameSubscriber(r[3], sent[3])) continue;
            if (IsSent(r)) break;
            part.reports.push_back(&r);
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

// The sent messages of `entries` that have, more than `minutes` after they
// went out, no final status report (delivered or not delivered) on every
// part.
std::vector<std::size_t> Undelivered(const Entries& entries, long minutes) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    FILETIME f{};
    SystemTimeToFileTime(&now, &f);
    const ULONGLONG nowTicks = (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    const ULONGLONG wait = static_cast<ULONGLONG>(minutes) * 60ull * 10000000ull;
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < entries.lines.size(); ++i) {
        if (!IsSent(entries.fields[i])) continue;
        const ULONGLONG at = LocalTimeOf(entries.fields[i][0]);
        if (at == 0 || at + wait > nowTicks) continue;
        const std::vector<PartReports> parts = ReportsOn(entries, i);
        if (!std::all_of(parts.begin(), parts.end(), [](const PartReports& p) { return p.Final(); }))
            found.push_back(i);
    }
    return found;
}

// When a report says a part was delivered: "delivered 2026-12-09 03:12:09
// +08:00, 4 s after sending" (the zone and the seconds only when the service
// centre's time stamp had a zone).
struct Delivered {
    std::string date, time, zone;  // "2026-12-09", "03:12:09", "+08:00" or empty
    long long instant = 0;         // seconds since 2000-01-01 UTC (local when no zone)
    long long seconds = -1;        // after sending, -1 unknown
};

bool ParseDelivered(const std::string& result, Delivered& d) {
    constexpr char kWord[] = "delivered ";
    if (result.rfind(kWord, 0) != 0) return false;
    const char* p = result.c_str() + sizeof kWord - 1;
    int y = 0, mo = 0, day = 0, h = 0, mi = 0, s = 0, used = 0;
    if (std::sscanf(p, "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &day, &h, &mi, &s, &used) != 6 || used != 19 ||
        mo < 1 || mo > 12 || day < 1 || day > 31)
        return false;
    d.date.assign(p, 10);
    d.time.assign(p + 11, 8);
    d.instant = DaysSince2000(y, mo, day) * 86400 + h * 3600 + mi * 60 + s;
    p += used;
    int zh = 0, zm = 0;
    if (p[0] == ' ' && (p[1] == '+' || p[1] == '-') && std::sscanf(p + 2, "%2d:%2d%n", &zh, &zm, &used) == 2 &&
        used == 5) {
        d.zone.assign(p + 1, 6);
        d.instant -= (p[1] == '-' ? -1 : 1) * static_cast<long long>(zh * 3600 + zm * 60);
        p += 7;
    }
    long long seconds = -1;
    if (std::sscanf(p, ", %lld s after sending%n", &seconds, &used) == 1 && seconds >= 0) d.seconds = seconds;
    return true;
}

// Why a report says what it says: its status's meaning, or the status itself
// ("status 80") when it has none, as one the service centre defines.
const std::string& Why(const std::vector<std::string>& report) {
    return report[8].empty() ? report[7] : report[8];
}

// What came of the sent message `entries.lines[i]`, in `language`: every
// part delivered (when the last part was, and how long after sending), a
// part not delivered, still trying, or no report yet.
std::string DeliveryOf(const Entries& entries, std::size_t i, Language language) {
    const std::vector<PartReports> parts = ReportsOn(entries, i);
    // Each part's final report (the last, should more come), else its
    // still-trying report.
    const std::vector<std::string>* notDelivered = nullptr;
    const std::vector<std::string>* trying = nullptr;
    std::vector<const std::vector<std::string>*> delivered;
    for (const PartReports& part : parts) {
        const std::vector<std::string>* last = nullptr;
        for (const auto* r : part.reports)
            if (IsFinal(*r) || last == nullptr) last = r;
        if (last == nullptr) continue;
        if ((*last)[2] == "not delivered" && notDelivered == nullptr) notDelivered = last;
        if ((*last)[2] == "still trying" && trying == nullptr) trying = last;
        if ((*last)[2] == "delivered") delivered.push_back(last);
    }
    if (notDelivered != nullptr)
        return T(language, "not delivered: ", "未送达：") + Why(*notDelivered);
    if (!parts.empty() && delivered.size() == parts.size()) {
        std::vector<Delivered> when(delivered.size());
        bool known = true;
        for (std::size_t k = 0; k < delivered.size() && known; ++k)
            known = ParseDelivered((*delivered[k])[6], when[k]);
        if (!known) return T(language, "delivered", "已送达");
        // The last part's delivery; a message went out when its first part
        // reached the service centre, by the same clock as the deliveries.
        const Delivered* last = &when[0];
        bool timed = true;
        long long sentAt = when[0].instant - when[0].seconds;
        for (const Delivered& d : when) {
            if (d.instant > last->instant) last = &d;
            timed = timed && d.seconds >= 0;
            sentAt = std::min(sentAt, d.instant - d.seconds);
        }
        // The report's own time, as its service centre gave it: the date too
        // when that is not the day the message was sent, and the zone too
        // when it is not the journal's.
        const std::string& sentTime = entries.fields[i][0];
        const std::string sentZone = sentTime.size() > 6 ? sentTime.substr(sentTime.size() - 6) : "";
        std::string at = last->time;
        if (!last->zone.empty() && last->zone != sentZone)
            at = last->date + " " + last->time + " " + last->zone;
        else if (sentTime.compare(0, 10, last->date) != 0)
            at = last->date + " " + last->time;
        if (!timed) return T(language, "delivered ", "已送达 ") + at;
        return Format(T(language, "delivered %s, %lld s after sending", "已送达 %s，发出后 %lld 秒"), at.c_str(),
                      last->instant - sentAt);
    }
    if (trying != nullptr) return T(language, "still trying: ", "仍在尝试：") + Why(*trying);
    return T(language, "no report yet", "尚无报告");
}

// The lines of a day file after its header, without their line ends; false
// (said on the error stream) when it cannot be read.
bool ReadDayFile(const jr::Settings& s, const std::string& name, std::vector<std::string>& lines) {
    std::string text;
    DWORD error = 0;
    if (!vantor::com::ReadWholeFile(std::string(s.folder) + "\\" + name, text, error)) {
        const bool denied = error == ERROR_ACCESS_DENIED;
        const std::string file = Utf8(name);
        SayErr({Format("vantorhost journal: %s cannot be read: error %lu", file.c_str(),
                       static_cast<unsigned long>(error)) + (denied ? kForWhom.english : "") + "\n",
                Format("vantorhost journal：无法读取 %s：错误 %lu", file.c_str(),
                       static_cast<unsigned long>(error)) + (denied ? kForWhom.chinese : "") + "\n"});
        return false;
    }
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::size_t start = 0;
    bool header = true;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (header || line.empty()) {
            header = false;
            continue;
        }
        lines.push_back(std::move(line));
    }
    return true;
}

// The entries of the day files of the last `days` days, oldest day first;
// a day's further files (journal-YYYY-MM-DD-2.txt ...) with its own, in
// time order.
Entries ReadEntries(long days, const jr::Settings& s) {
    const std::string first = DayBefore(static_cast<int>(days - 1));
    // Each day's files by their number.
    std::map<std::string, std::map<int, std::string>> byDay;
    WIN32_FIND_DATAA found{};
    const std::string pattern = std::string(s.folder) + "\\" + jr::kFilePrefix + "*" + jr::kFileSuffix;
    const HANDLE find = FindFirstFileA(pattern.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            jr::DayFileId id;
            if (!jr::ParseDayFileName(found.cFileName, &id)) continue;
            const std::string day = Format("%04d-%02d-%02d", id.year, id.month, id.day);
            if (day >= first) byDay[day][id.file] = found.cFileName;
        } while (FindNextFileA(find, &found));
        FindClose(find);
    } else if (GetLastError() == ERROR_ACCESS_DENIED) {
        const std::string folder = Utf8(s.folder);
        SayErr({"vantorhost journal: " + folder + " cannot be read: access denied" + kForWhom.english + "\n",
                "vantorhost journal：无法读取 " + folder + "：拒绝访问" + kForWhom.chinese + "\n"});
    }
    // Every line first: a message's reports may come days after it.
    Entries entries;
    for (const auto& [day, files] : byDay) {
        std::vector<std::vector<std::string>> lines;
        for (const auto& [number, name] : files) {
            lines.emplace_back();
            if (!ReadDayFile(s, name, lines.back())) lines.pop_back();
        }
        for (const std::string& line : MergedByTime(lines)) entries.Add(Unmarked(line));
    }
    return entries;
}

int PrintEntries(long days, long undeliveredMinutes, bool asStored, Language language) {
    PrintWhere(language);
    const jr::Settings s = jr::ReadSettings();
    if (!s.on) return 0;
    const Entries entries = ReadEntries(days, s);
    if (undeliveredMinutes >= 0) {
        const std::vector<std::size_t> undelivered = Undelivered(entries, undeliveredMinutes);
        if (!undelivered.empty()) OutUtf8(HeaderLine(language, false));
        for (const std::size_t i : undelivered) OutUtf8(Localized(entries.fields[i], language) + "\n");
        if (language == Language::kChinese)
            OutUtf8(Format("最近 %ld 天共 %lu 条短信发出 %ld 分钟后仍无送达报告。\n", days,
                           static_cast<unsigned long>(undelivered.size()), undeliveredMinutes));
        else
            OutUtf8(Format("%lu message(s) of the last %ld day(s) without a delivery report %ld minutes after "
                           "sending.\n",
                           static_cast<unsigned long>(undelivered.size()), days, undeliveredMinutes));
        return 0;
    }
    // Each entry with one more column: a sent message's delivery. A long
    // received message is one entry (--parts: each part as stored).
    std::vector<ViewEntry> view;
    if (asStored)
        for (std::size_t i = 0; i < entries.lines.size(); ++i) view.push_back(ViewEntry{i, {}});
    else
        view = JoinParts(entries.fields);
    if (!view.empty()) OutUtf8(HeaderLine(language, true));
    for (const ViewEntry& e : view) {
        const std::size_t i = e.line;
        OutUtf8(Localized(e.parts.empty() ? entries.fields[i] : JoinedFields(entries.fields, e, language), language) +
                "\t" + (IsSent(entries.fields[i]) ? DeliveryOf(entries, i, language) : std::string()) + "\n");
    }
    const unsigned long count = static_cast<unsigned long>(view.size());
    if (language == Language::kChinese)
        OutUtf8(Format("最近 %ld 天共 %lu 条记录。\n", days, count));
    else
        OutUtf8(Format("%lu entries in the last %ld day(s).\n", count, days));
    return 0;
}

// --- export: the same rows for programs ---

// A field as the event had it: the day file's escapes (\t, \r, \n, \\,
// \xNN) undone.
std::string Unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 >= field.size()) {
            out += field[i];
            continue;
        }
        const char next = field[++i];
        if (next == 't') out += '\t';
        else if (next == 'r') out += '\r';
        else if (next == 'n') out += '\n';
        else if (next == '\\') out += '\\';
        else if (next == 'x' && i + 2 < field.size() + 0 && std::isxdigit(static_cast<unsigned char>(field[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(field[i + 2]))) {
            out += static_cast<char>(std::strtol(field.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += '\\';
            out += next;
        }
    }
    return out;
}

// One exported row: every fact in a column of its own.
struct Row {
    std::string time, port, event, number;
    std::string parts, part;                   // the message's parts; a received part's place
    std::vector<std::string> references;       // message references (sends and their reports)
    std::string storageIndex;                  // received and deleted messages
    std::string result, stamp;                 // what it came to; the network's time stamp
    std::string error, meaning, text, delivery;
};

const char* const kExportColumns[] = {"time", "port", "event", "number", "parts", "part", "message_references",
                                      "storage_index", "result", "stamp", "error", "meaning", "text", "delivery"};

Row RowOf(const std::vector<std::string>& raw, const std::string& delivery) {
    std::vector<std::string> f(10);
    for (std::size_t k = 0; k < f.size() && k < raw.size(); ++k) f[k] = Unescaped(raw[k]);
    Row r;
    r.time = f[0];
    r.port = f[1];
    r.event = f[2];
    r.number = f[3];
    // "1/2": a received part's place and the message's parts.
    if (const std::size_t slash = f[4].find('/'); slash != std::string::npos) {
        r.part = f[4].substr(0, slash);
        r.parts = f[4].substr(slash + 1);
    } else {
        r.parts = f[4];
    }
    if (r.event == "received" || r.event == "deleted") r.storageIndex = f[5];
    else r.references = References(f[5]);
    r.result = f[6];
    // "unread, stamped 2026-12-09 08:30:15 +08:00": the state and the stamp.
    constexpr char kStamped[] = ", stamped ";
    if (const std::size_t at = r.result.find(kStamped); at != std::string::npos) {
        r.stamp = r.result.substr(at + sizeof kStamped - 1);
        r.result.erase(at);
    }
    // "delivered 2026-12-09 03:12:09 +08:00, 4 s after sending": the stamp
    // is the service centre's time of delivery.
    Delivered d;
    if (r.event == "delivered" && ParseDelivered(r.result, d)) {
        r.stamp = d.date + " " + d.time + (d.zone.empty() ? "" : " " + d.zone);
        r.result = "delivered";
    }
    r.error = f[7];
    r.meaning = f[8];
    r.text = f[9];
    r.delivery = delivery;
    return r;
}

std::vector<std::string> Cells(const Row& r) {
    std::string refs;
    for (const std::string& ref : r.references) refs += (refs.empty() ? "" : " ") + ref;
    return {r.time, r.port, r.event, r.number, r.parts, r.part, refs, r.storageIndex,
            r.result, r.stamp, r.error, r.meaning, r.text, r.delivery};
}

std::string CsvField(const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string out = "\"";
    for (const char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (b < 0x20) out += Format("\\u%04x", b);
        else out += c;
    }
    return out + "\"";
}

// A whole number as JSON, or null when the field is empty or no number.
std::string JsonNumber(const std::string& field) {
    long value = 0;
    return ParseNumber(field, 0, 2147483647L, value) ? std::to_string(value) : std::string("null");
}

// The view's rows (each entry, a sent message's delivery in English) as CSV
// (RFC 4180: CR LF, quotes where needed) or as a JSON array of objects;
// UTF-8 without marks.
int ExportEntries(long days, const std::string& format) {
    const jr::Settings s = jr::ReadSettings();
    Entries entries;
    if (s.on) entries = ReadEntries(days, s);
    else SayErr({"vantorhost journal: the journal is off (vantorhost journal --on turns it on)\n",
                 "vantorhost journal：日志已关闭（vantorhost journal --on 可开启）\n"});
    std::string out;
    if (format == "csv") {
        for (const char* column : kExportColumns) out += std::string(out.empty() ? "" : ",") + column;
        out += "\r\n";
    } else {
        out += "[";
    }
    for (std::size_t i = 0; i < entries.lines.size(); ++i) {
        const std::string delivery = IsSent(entries.fields[i]) ? DeliveryOf(entries, i, Language::kEnglish) : "";
        const Row r = RowOf(entries.fields[i], delivery);
        if (format == "csv") {
            std::string line;
            for (const std::string& cell : Cells(r)) line += (line.empty() ? "" : ",") + CsvField(cell);
            out += line + "\r\n";
            continue;
        }
        std::string refs;
        for (const std::string& ref : r.references) refs += (refs.empty() ? "" : ", ") + JsonNumber(ref);
        out += std::string(i == 0 ? "\n" : ",\n") + "  {\"time\": " + JsonString(r.time) +
               ", \"port\": " + JsonString(r.port) + ", \"event\": " + JsonString(r.event) +
               ", \"number\": " + JsonString(r.number) + ", \"parts\": " + JsonNumber(r.parts) +
               ", \"part\": " + JsonNumber(r.part) + ", \"message_references\": [" + refs + "]" +
               ", \"storage_index\": " + JsonNumber(r.storageIndex) + ", \"result\": " + JsonString(r.result) +
               ", \"stamp\": " + (r.stamp.empty() ? std::string("null") : JsonString(r.stamp)) +
               ", \"error\": " + JsonString(r.error) + ", \"meaning\": " + JsonString(r.meaning) +
               ", \"text\": " + JsonString(r.text) + ", \"delivery\": " + JsonString(r.delivery) + "}";
        if (out.size() > 64 * 1024) {
            OutUtf8(out);
            out.clear();
        }
    }
    if (format == "json") out += entries.lines.empty() ? "]\n" : "\n]\n";
    OutUtf8(out);
    return 0;
}

}  // namespace

std::string JournalUsage(Language language) {
    if (language == Language::kChinese) {
        return "vantorhost journal [--days N] [--parts]     最近 N 天的记录（1：今天），每条发出的短信附送达情况；\n"
               "                                            长短信合为一条（--parts：按文件中的分段逐条显示）\n"
               "vantorhost journal [--days N] --undelivered 分钟   发出若干分钟后仍无最终送达报告的短信\n"
               "vantorhost journal [--days N] --export csv|json    同样的记录，供程序读取（UTF-8）\n"
               "vantorhost journal --folder 路径 | --off | --on      日志目录（绝对路径）、关闭、恢复默认目录（管理员）\n"
               "vantorhost journal --keep-days N | --keep-mb N | --keep-day-mb N   保留天数和大小上限（0：默认）\n"
               "vantorhost journal --delivery-reports on|off        每条短信是否请求送达报告\n";
    }
    return "vantorhost journal [--days N] [--parts]     the entries of the last N days (1: today), each sent message\n"
           "                                            with its delivery, a long message received as one entry\n"
           "                                            (--parts: its parts as the files keep them)\n"
           "vantorhost journal [--days N] --undelivered MINUTES   messages without a final report MINUTES after sending\n"
           "vantorhost journal [--days N] --export csv|json       the same rows for programs (UTF-8)\n"
           "vantorhost journal --folder PATH | --off | --on       where it goes (absolute), off, the default again\n"
           "                                                      (administrator)\n"
           "vantorhost journal --keep-days N | --keep-mb N | --keep-day-mb N   its bounds (0: the default)\n"
           "vantorhost journal --delivery-reports on|off          every message asks for a status report, or none\n";
}

int RunJournal(const std::vector<std::string>& args) {
    const Language language = ConsoleLanguage();
    std::string exportFormat;
    long days = 1;
    std::string folder;
    bool off = false, on = false, setFolder = false;
    long keepDays = -1, keepMb = -1, keepDayMb = -1;
    int reports = -1;  // --delivery-reports: 1 on, 0 off
    long undelivered = -1;  // --undelivered MINUTES
    bool asStored = false;  // --parts: a long message's parts as the files keep them
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--days" && hasValue && ParseNumber(args[i + 1], 1, 3650, days)) {
            ++i;
        } else if (a == "--folder" && hasValue && IsAbsoluteFolder(args[i + 1])) {
            folder = args[++i];
            setFolder = true;
        } else if (a == "--off") {
            off = true;
        } else if (a == "--on") {
            on = true;
        } else if (a == "--keep-days" && hasValue && ParseNumber(args[i + 1], 0, 36500, keepDays)) {
            ++i;
        } else if (a == "--keep-mb" && hasValue && ParseNumber(args[i + 1], 0, 100000, keepMb)) {
            ++i;
        } else if (a == "--keep-day-mb" && hasValue && ParseNumber(args[i + 1], 0, 100000, keepDayMb)) {
            ++i;
        } else if (a == "--undelivered" && hasValue && ParseNumber(args[i + 1], 0, 525600, undelivered)) {
            ++i;
        } else if (a == "--delivery-reports" && hasValue && (args[i + 1] == "on" || args[i + 1] == "off")) {
            reports = args[++i] == "on" ? 1 : 0;
        } else if (a == "--parts") {
            asStored = true;
        } else if (a == "--export" && hasValue && (args[i + 1] == "csv" || args[i + 1] == "json")) {
            exportFormat = args[++i];
        } else {
            ErrUtf8(T(language, "vantorhost journal: bad argument ", "vantorhost journal：参数错误 ") + Utf8(a) +
                    (hasValue || a.rfind("--", 0) != 0 ? "" : T(language, " (it needs a value)", "（缺少值）")) +
                    "\n" + JournalUsage(language));
            return kExitUsage;
        }
    }
    if (static_cast<int>(off) + static_cast<int>(on) + static_cast<int>(setFolder) > 1) {
        ErrUtf8(T(language, "vantorhost journal: give one of --folder, --off and --on\n",
                  "vantorhost journal：--folder、--off 和 --on 只能给出其中一个\n"));
        return kExitUsage;
    }
    const bool changes =
        off || on || setFolder || keepDays >= 0 || keepMb >= 0 || keepDayMb >= 0 || reports >= 0;
    if (!exportFormat.empty()) {
        if (changes || undelivered >= 0) {
            ErrUtf8(T(language, "vantorhost journal: --export goes with --days only\n",
                      "vantorhost journal：--export 只能与 --days 一起使用\n"));
            return kExitUsage;
        }
        return ExportEntries(days, exportFormat);
    }
    if (!changes) return PrintEntries(days, undelivered, asStored, language);

    LONG status = ERROR_SUCCESS;
    if (setFolder) status = SetText(jr::kFolderValue, folder);
    if (off) status = SetText(jr::kFolderValue, jr::kOffWord);
    if (on) status = SetValue(jr::kFolderValue, REG_SZ, nullptr, 0);
    if (status == ERROR_SUCCESS && keepDays >= 0) status = SetBound(jr::kDaysValue, keepDays);
    if (status == ERROR_SUCCESS && keepMb >= 0) status = SetBound(jr::kMegabytesValue, keepMb);
    if (status == ERROR_SUCCESS && keepDayMb >= 0) status = SetBound(jr::kDayMegabytesValue, keepDayMb);
    if (status == ERROR_SUCCESS && reports >= 0) {
        const DWORD value = static_cast<DWORD>(reports);
        status = SetValue(jr::kDeliveryReportsValue, REG_DWORD, &value, sizeof value);
    }
    if (status != ERROR_SUCCESS) return ReportFailure(status, language);
    PrintWhere(language);
    return 0;
}

}  // namespace vhost
