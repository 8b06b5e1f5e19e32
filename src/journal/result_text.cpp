#include "journal/result_text.h"

#include <cstring>

namespace vantor::journal {
namespace {

constexpr ResultWords kWords[kResultTexts] = {
    {"ok", "成功", false},
    {"ok, resumed from part %d", "成功，从第 %d 段起续发", false},
    {"ok, confirmed late before: not sent again", "成功，此前迟到的结果已确认发出：未再发送", false},
    {"sent, verdict %u s late", "已发出，结果迟到 %u 秒", false},
    {"refused, verdict %u s late", "被拒绝，结果迟到 %u 秒", false},
    {"refused, tried again", "被拒绝，已重试", false},
    {"refused, not tried again", "被拒绝，未重试", false},
    {"refused %d more times", "又被拒绝 %d 次", false},
    {"outcome unknown, not tried again", "结果未知，未重试", false},
    {"unread", "未读", false},
    {"read", "已读", false},
    {", stamped %s", "，短信中心时间 %s", true},
    {"OK", "已删除（OK）", false},
    {"not deleted", "未删除", false},
    {"%d link tests failed; port reopened", "链路测试连续 %d 次失败；端口已重新打开", false},
    {"%d link tests failed; port could not be reopened", "链路测试连续 %d 次失败；端口无法重新打开", false},
    {"the modem answers again, %u s after the link was lost", "调制解调器恢复应答，距链路中断 %u 秒", false},
    {"message format %d restored", "已恢复短信格式 %d", false},
    {"no setting to restore", "没有需要恢复的设置", false},
    {"; found in PDU mode", "；从调制解调器回到 PDU 模式发现", true},
    {"; found without its settings for reports", "；从送达报告的设置已丢失发现", true},
    {"%lu line(s) not journaled", "%lu 行未记录", false},
    {"delivered %s", "已送达 %s", false},
    {"still trying, last tried %s", "仍在尝试，最近一次 %s", false},
    {"not delivered, given up %s", "未送达，放弃于 %s", false},
    {", %lld s after sending", "，发出后 %lld 秒", true},
    {"; all %d parts", "；全部 %d 段", true},
};

// The values a match took, as spans of the stored text.
struct Values {
    static constexpr int kMost = 8;
    const char* at[kMost];
    std::size_t length[kMost];
    int count = 0;
};

// The length of a conversion at `p` ("%d", "%lu", "%lld", "%s"), 0 for none.
std::size_t ConversionLength(const char* p) noexcept {
    if (p[0] != '%') return 0;
    std::size_t n = 1;
    while (p[n] == 'l') ++n;
    return p[n] == 'd' || p[n] == 'u' || p[n] == 's' ? n + 1 : 0;
}

bool MatchRest(const char* text, bool headDone, Values& values) noexcept;

// Matches `pattern` at the start of `text`, then what follows as tails.
bool MatchPattern(const char* pattern, const char* text, Values& values) noexcept {
    for (;;) {
        if (*pattern == '\0') return MatchRest(text, true, values);
        const std::size_t conversion = ConversionLength(pattern);
        if (conversion == 0) {
            if (*pattern != *text) return false;
            ++pattern;
            ++text;
            continue;
        }
        if (values.count == Values::kMost) return false;
        const int slot = values.count++;
        values.at[slot] = text;
        if (pattern[conversion - 1] == 's') {
            // A time stamp ("2026-12-09 03:12:09 +08:00", perhaps empty):
            // the shortest that lets the rest match.
            for (const char* end = text;; ++end) {
                values.length[slot] = static_cast<std::size_t>(end - text);
                const int kept = values.count;
                if (MatchPattern(pattern + conversion, end, values)) return true;
                values.count = kept;
                if (*end == '\0' || std::strchr("0123456789-:+. ", *end) == nullptr) break;
            }
            --values.count;
            return false;
        }
        // A whole number.
        const char* end = text + (*text == '-' ? 1 : 0);
        const char* digits = end;
        while (*end >= '0' && *end <= '9') ++end;
        if (end == digits) {
            --values.count;
            return false;
        }
        values.length[slot] = static_cast<std::size_t>(end - text);
        text = end;
        pattern += conversion;
    }
}

// The end of the text, or (after a head) a tail text and what follows.
bool MatchRest(const char* text, bool headDone, Values& values) noexcept {
    if (headDone && *text == '\0') return true;
    for (const ResultWords& w : kWords) {
        if (w.tail != headDone) continue;
        const int kept = values.count;
        if (MatchPattern(w.english, text, values)) return true;
        values.count = kept;
    }
    return false;
}

}  // namespace

const ResultWords& WordsOf(ResultText text) noexcept {
    const int i = static_cast<int>(text);
    return kWords[i >= 0 && i < kResultTexts ? i : 0];
}

namespace {

// Appends `n` bytes; false when they do not fit.
bool Append(const char* bytes, std::size_t n, char* out, std::size_t size, std::size_t& used) noexcept {
    if (used + n >= size) return false;
    std::memcpy(out + used, bytes, n);
    used += n;
    out[used] = '\0';
    return true;
}

// Translates `text` piece by piece: a head (or tail) text whose English
// matches here with the rest matching too, written in Chinese with the
// values it took.
bool Translate(const char* text, bool headDone, char* out, std::size_t size, std::size_t& used) noexcept {
    if (headDone && *text == '\0') return true;
    for (const ResultWords& w : kWords) {
        if (w.tail != headDone) continue;
        Values values;
        if (!MatchPattern(w.english, text, values)) continue;
        // The values of this text alone: as many as its pattern converts.
        int own = 0;
        for (const char* p = w.english; *p != '\0'; ++p) own += ConversionLength(p) > 0 ? 1 : 0;
        const std::size_t start = used;
        int next = 0;
        bool fits = true;
        for (const char* p = w.chinese; *p != '\0' && fits;) {
            const std::size_t conversion = ConversionLength(p);
            if (conversion == 0) {
                fits = Append(p, 1, out, size, used);
                ++p;
                continue;
            }
            fits = next < own && Append(values.at[next], values.length[next], out, size, used);
            ++next;
            p += conversion;
        }
        // Where this text ended in the stored one: after its last value's
        // literal tail, found by matching its pattern again with those values.
        const char* end = text;
        {
            const char* p = w.english;
            int k = 0;
            while (*p != '\0') {
                const std::size_t conversion = ConversionLength(p);
                if (conversion == 0) {
                    ++end;
                    ++p;
                } else {
                    end = values.at[k] + values.length[k];
                    ++k;
                    p += conversion;
                }
            }
        }
        if (fits && Translate(end, true, out, size, used)) return true;
        used = start;
        out[used] = '\0';
    }
    return false;
}

}  // namespace

bool ChineseResult(const char* stored, char* out, std::size_t size) noexcept {
    if (size == 0) return false;
    out[0] = '\0';
    std::size_t used = 0;
    if (Translate(stored, false, out, size, used)) return true;
    out[0] = '\0';
    return false;
}

}  // namespace vantor::journal
