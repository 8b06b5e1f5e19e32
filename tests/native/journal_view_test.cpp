// How vantorhost's journal view takes the day files: a day's files in time
// order, the parts of a long received message as one entry, and every
// result text the driver writes in Chinese.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "journal/result_text.h"
#include "vantorhost/journal_lines.h"
#include "vantorhost/received_parts.h"

namespace vhost {
namespace {

namespace jr = vantor::journal;

// --- a day's files ---

TEST(JournalView, ADaysFilesAreReadInTimeOrder) {
    // The day's file, and its second one written when the driver stopped
    // while the first was held: each keeps its order (the note stamped
    // later than the line after it stays where the writer put it), the
    // zone of each time counts, and a line without a time keeps its place.
    const std::vector<std::vector<std::string>> files = {
        {"2026-12-09 10:00:00.000 +08:00\tA", "2026-12-09 10:30:00.000 +08:00\tnote",
         "2026-12-09 10:20:00.000 +08:00\tD", "2026-12-09 03:40:00.000 +01:00\tE"},
        {"2026-12-09 10:05:00.000 +08:00\tB", "broken\tC", "2026-12-09 10:30:00.000 +08:00\ttie"},
    };
    // The merge is checked through the last field of each merged line, the letter or word after
    // the tab, which names each line in these files.
    std::vector<std::string> order;
    for (const std::string& line : MergedByTime(files)) order.push_back(FieldsOf(line).back());
    // Traced: A (10:00) beats B (10:05), and B beats note (10:30); C has no time and follows B,
    // the line before it in its file; note and tie both stand at 10:30, and the first file's goes
    // first; D (10:20) beats tie; E at 03:40 +01:00 is 10:40 +08:00, so it comes last.
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "note", "D", "tie", "E"}));

    // ms is read only after the successful parse; the two failing calls are checked just for their
    // false return.
    long long ms = 0;
    // Instants count milliseconds from 2000-01-01 00:00:00 UTC: 08:00 at +08:00 is that midnight,
    // so only the 250 ms fraction is left.
    ASSERT_TRUE(InstantOf("2000-01-01 08:00:00.250 +08:00", &ms));
    EXPECT_EQ(ms, 250);
    // A month out of range fails, and so does a bare clock time without a date and a zone.
    EXPECT_FALSE(InstantOf("2026-13-01 08:00:00.000 +08:00", &ms));
    EXPECT_FALSE(InstantOf("09:00", &ms));
}

// --- long received messages ---

// A received line: port COM5, the sender, its place, storage index, result
// and text; `reference` < 0: none named (a journal of an older driver).
std::vector<std::string> Part(const std::string& time, const std::string& sender, const std::string& place,
                              int index, int reference, const std::string& text) {
    // Fields by index: 0 time, 1 port, 2 event, 3 sender, 4 place as part/count, 5 storage index,
    // 6 result, 7 empty, 8 meaning, 9 text; View shows 4, 5, 8 and 9.
    return {"2026-12-09 " + time + ".000 +08:00",
            "COM5",
            "received",
            sender,
            place,
            std::to_string(index),
            "unread, stamped 2026-12-09 " + time + " +08:00",
            "",
            reference < 0 ? "" : "long message, reference " + std::to_string(reference),
            text};
}

std::vector<std::string> Sent(const std::string& time, const std::string& text) {
    // A sent row has no part/count place, only "1" in field 4 and index 17, so it shows as
    // "1|17||x" and stands alone among received parts.
    return {"2026-12-09 " + time + ".000 +08:00", "COM5", "sent", "13800138000", "1", "17", "ok", "", "", text};
}

// Each entry of the view as "parts|references|meaning|text".
std::vector<std::string> View(const std::vector<std::vector<std::string>>& rows, Language language) {
    std::vector<std::string> shown;
    for (const ViewEntry& e : JoinParts(rows)) {
        // An entry with no parts is a row left as written and is shown from its own line; a joined
        // entry gets fields built from all of its parts, in the language asked for.
        const std::vector<std::string> f = e.parts.empty() ? rows[e.line] : JoinedFields(rows, e, language);
        // For a joined entry, field 4 becomes the count ("2 parts" or "2 of 3 parts"), field 5 the
        // storage indexes in part order, field 8 the meaning without its reference clause, and
        // field 9 the texts in part order with a marker for each missing part.
        shown.push_back(f[4] + "|" + f[5] + "|" + f[8] + "|" + f[9]);
    }
    return shown;
}

TEST(JournalView, ThePartsOfAReceivedMessageAreOneEntry) {
    // Two senders, so the cases can show that a shared reference joins only the parts of one
    // sender.
    const std::string a = "+8613700000001", b = "+8613700000002";
    // Each case gives journal rows in the order they were written and the view entries in the
    // order JoinParts yields them.
    const struct Case {
        const char* name;
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> shown;
    } cases[] = {
        {"in order",
         {Part("08:30:15", a, "1/2", 4, 237, "Pump 3 pressure "), Part("08:30:16", a, "2/2", 5, 237, "high")},
         {"2 parts|4 5||Pump 3 pressure high"}},
        {"out of order, a send between: the entry where its first part came",
         {Part("08:30:16", a, "3/3", 6, 9, "C"), Sent("08:30:17", "x"), Part("08:30:15", a, "1/3", 4, 9, "A"),
          Part("08:30:15", a, "2/3", 5, 9, "B")},
         {"3 parts|4 5 6||ABC", "1|17||x"}},
        {"a part missing",
         {Part("08:30:15", a, "1/3", 4, 9, "A"), Part("08:30:17", a, "3/3", 6, 9, "C")},
         {"2 of 3 parts|4 6||A[part 2 of 3 missing]C"}},
        {"two long messages of one sender interleaved",
         {Part("08:30:15", a, "1/2", 1, 7, "a1 "), Part("08:30:15", a, "1/2", 2, 8, "b1 "),
          Part("08:30:16", a, "2/2", 3, 8, "b2"), Part("08:30:16", a, "2/2", 4, 7, "a2")},
         {"2 parts|1 4||a1 a2", "2 parts|2 3||b1 b2"}},
        {"another sender, another port or another count under the same reference",
         {Part("08:30:15", a, "1/2", 1, 7, "a1 "), Part("08:30:15", b, "2/2", 2, 7, "x"),
          [&] {
              // Immediately invoked lambda: the same sender, reference and count as a's message,
              // but on COM6, so the port alone keeps it out of a's entry.
              auto row = Part("08:30:15", a, "2/2", 3, 7, "y");
              row[1] = "COM6";
              return row;
          }(),
          Part("08:30:15", a, "2/3", 4, 7, "z"), Part("08:30:16", a, "2/2", 5, 7, "a2")},
         {"2 parts|1 5||a1 a2", "1 of 2 parts|2||[part 1 of 2 missing]x", "1 of 2 parts|3||[part 1 of 2 missing]y",
          "1 of 3 parts|4||[part 1 of 3 missing]z[part 3 of 3 missing]"}},
        {"a reference reused a day later",
         {Part("08:30:15", a, "1/2", 1, 7, "old "), Part("08:30:16", a, "2/2", 2, 7, "one"),
          [&] {
              // The same sender, place, index and reference a day later: only the date tells the
              // two messages apart, and each joins complete.
              auto row = Part("08:30:15", a, "1/2", 1, 7, "new ");
              row[0] = "2026-12-10 08:30:15.000 +08:00";
              // The stamp in the result moves with the time, so the whole row belongs to the next
              // day.
              row[6] = "unread, stamped 2026-12-10 08:30:15 +08:00";
              return row;
          }(),
          [&] {
              auto row = Part("08:30:16", a, "2/2", 2, 7, "one");
              row[0] = "2026-12-10 08:30:16.000 +08:00";
              row[6] = "unread, stamped 2026-12-10 08:30:16 +08:00";
              return row;
          }()},
         {"2 parts|1 2||old one", "2 parts|1 2||new one"}},
        {"the same part journaled again (read again after a restart of the HMI): another entry",
         {Part("08:30:15", a, "1/2", 1, 7, "p1 "), Part("08:30:16", a, "2/2", 2, 7, "p2"),
          Part("08:30:15", a, "1/2", 1, 7, "p1 ")},
         {"2 parts|1 2||p1 p2", "1 of 2 parts|1||p1 [part 2 of 2 missing]"}},
        {"parts without a reference (an older journal) and a data part keep their rows; a data part's kind stays",
         {Part("08:30:15", a, "1/2", 1, -1, "old 1"), Part("08:30:16", a, "2/2", 2, -1, "old 2"),
          [&] {
              // A 1/1 part is not split, so its row stays as written, reference clause and all.
              auto row = Part("08:30:16", a, "1/1", 3, 5, "00FF");
              return row;
          }(),
          [&] {
              auto row = Part("08:30:16", a, "1/2", 4, 6, "0A0B");
              // A data part's meaning leads with its kind; the joined entry keeps "8-bit data, 2
              // bytes" and drops only the reference clause after the semicolon.
              row[8] = "8-bit data, 2 bytes; long message, reference 6";
              return row;
          }()},
         {"1/2|1||old 1", "2/2|2||old 2", "1/1|3|long message, reference 5|00FF",
          "1 of 2 parts|4|8-bit data, 2 bytes|0A0B[part 2 of 2 missing]"}},
    };
    for (const Case& c : cases) {
        // Every case goes through the same EXPECT, so the trace names the case that failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(View(c.rows, Language::kEnglish), c.shown);
    }
    // In Chinese: the count and the missing part.
    EXPECT_EQ(View({Part("08:30:15", a, "1/3", 4, 9, "A"), Part("08:30:17", a, "3/3", 6, 9, "C")},
                   Language::kChinese),
              (std::vector<std::string>{"3 段中的 2 段|4 6||A[缺第 2 段，共 3 段]C"}));
    // A complete message in Chinese shows only the count, "2 段", with no missing-part marker.
    EXPECT_EQ(View({Part("08:30:15", a, "1/2", 4, 9, "A"), Part("08:30:17", a, "2/2", 6, 9, "B")},
                   Language::kChinese),
              (std::vector<std::string>{"2 段|4 6||AB"}));
}

// --- the result column in Chinese ---

TEST(JournalView, EveryResultTextIsTranslated) {
    using R = jr::ResultText;
    // Each case pairs a result kind with one stored English text and the Chinese it must become;
    // some kinds appear twice, with and without their optional pieces, such as a stamp without a
    // zone or a report without a stamp.
    const struct Case {
        R text;
        const char* stored;
        const char* chinese;
    } cases[] = {
        {R::kOk, "ok", "成功"},
        {R::kResumed, "ok, resumed from part 2", "成功，从第 2 段起续发"},
        {R::kConfirmedBefore, "ok, confirmed late before: not sent again", "成功，此前迟到的结果已确认发出：未再发送"},
        {R::kSentLate, "sent, verdict 80 s late", "已发出，结果迟到 80 秒"},
        {R::kRefusedLate, "refused, verdict 61 s late", "被拒绝，结果迟到 61 秒"},
        {R::kRefusedTriedAgain, "refused, tried again", "被拒绝，已重试"},
        {R::kRefusedNotTriedAgain, "refused, not tried again", "被拒绝，未重试"},
        {R::kRefusedMore, "refused 3 more times", "又被拒绝 3 次"},
        {R::kUnknown, "outcome unknown, not tried again", "结果未知，未重试"},
        {R::kUnread, "unread", "未读"},
        {R::kRead, "read", "已读"},
        {R::kStamped, "unread, stamped 2026-12-09 08:30:15 +00:00", "未读，短信中心时间 2026-12-09 08:30:15 +00:00"},
        {R::kStamped, "read, stamped 2026-12-09 08:30:15", "已读，短信中心时间 2026-12-09 08:30:15"},
        {R::kDeletedOk, "OK", "已删除（OK）"},
        {R::kNotDeleted, "not deleted", "未删除"},
        {R::kLinkLostReopened, "5 link tests failed; port reopened", "链路测试连续 5 次失败；端口已重新打开"},
        {R::kLinkLostNotReopened, "5 link tests failed; port could not be reopened",
         "链路测试连续 5 次失败；端口无法重新打开"},
        {R::kLinkBack, "the modem answers again, 42 s after the link was lost", "调制解调器恢复应答，距链路中断 42 秒"},
        {R::kFormatRestored, "message format 1 restored", "已恢复短信格式 1"},
        {R::kNothingToRestore, "no setting to restore", "没有需要恢复的设置"},
        {R::kFoundInPduMode, "message format 1 restored; found in PDU mode", "已恢复短信格式 1；从调制解调器回到 PDU 模式发现"},
        {R::kFoundWithoutReports, "no setting to restore; found without its settings for reports",
         "没有需要恢复的设置；从送达报告的设置已丢失发现"},
        {R::kNotJournaled, "57 line(s) not journaled", "57 行未记录"},
        {R::kDelivered, "delivered 2026-12-09 03:12:09 +08:00", "已送达 2026-12-09 03:12:09 +08:00"},
        {R::kDelivered, "delivered ", "已送达 "},  // a report without a whole stamp
        {R::kStillTrying, "still trying, last tried 2026-12-09 03:12:09 +08:00, 4 s after sending",
         "仍在尝试，最近一次 2026-12-09 03:12:09 +08:00，发出后 4 秒"},
        {R::kGivenUp, "not delivered, given up 2026-12-10 03:12:09 +08:00", "未送达，放弃于 2026-12-10 03:12:09 +08:00"},
        {R::kAfterSending, "delivered 2026-12-09 03:12:09 +08:00, 4 s after sending",
         "已送达 2026-12-09 03:12:09 +08:00，发出后 4 秒"},
        {R::kAllParts, "delivered 2026-12-09 03:12:09 +08:00, 7 s after sending; all 2 parts",
         "已送达 2026-12-09 03:12:09 +08:00，发出后 7 秒；全部 2 段"},
        {R::kAllParts, "delivered 2026-12-09 03:12:09; all 3 parts", "已送达 2026-12-09 03:12:09；全部 3 段"},
    };
    // One flag per result kind, indexed by the enum's value; the loop at the end fails for any
    // kind that no case covers, so a new kind needs a case here.
    bool covered[jr::kResultTexts] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        covered[static_cast<int>(c.text)] = true;
        // Room for each translation and its terminator.
        char out[256];
        // A translation takes strlen(chinese) + 1 bytes; the next call offers one byte fewer,
        // leaving no room for the terminator.
        ASSERT_TRUE(jr::ChineseResult(c.stored, out, sizeof out));
        EXPECT_STREQ(out, c.chinese);
        // Where it does not fit, nothing: never a cut character.
        EXPECT_FALSE(jr::ChineseResult(c.stored, out, std::strlen(c.chinese)));
        EXPECT_STREQ(out, "");
    }
    // The failure message names the English words of the uncovered kind.
    for (int i = 0; i < jr::kResultTexts; ++i) EXPECT_TRUE(covered[i]) << jr::WordsOf(static_cast<R>(i)).english;

    // Not a text of the list: shown as stored.
    for (const char* stored : {"", "ok, and then some", "unread, stamped", "delivered x; all two parts", "OKAY",
                               "5 link tests failed", ", stamped 2026-12-09 08:30:15"}) {
        // Preset so that the buffer holds a string before the call. For these texts only the false
        // return is checked: the empty text, extra words after a known text, a stamp label without
        // its stamp, a word where a count belongs, a near miss of "OK", a link-loss text without
        // its port clause, and a stamp without its read state.
        char out[64] = "x";
        EXPECT_FALSE(jr::ChineseResult(stored, out, sizeof out)) << stored;
    }
}

}  // namespace
}  // namespace vhost
