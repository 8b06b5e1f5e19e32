/*
 * Groups journal rows so that the parts of one long received message show as a single entry, then
 * builds that entry's fields. JoinParts walks the rows once, in order. A row that is a received
 * part with a reference and a valid place either fills the empty slot of an earlier open group or
 * opens a new group. The earlier group must have the same port, sender, reference and part count,
 * and lie within the time spread. Every other row becomes an entry of its own. Groups hold entry
 * indexes, not pointers, because the entries vector grows. JoinedFields then reads the rows one
 * entry names and merges their references and texts.
 */
#include "received_parts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "journal/line_format.h"
#include "journal_lines.h"

namespace vhost {
namespace {

namespace jr = vantor::journal;

// Field positions in a row; kColumns is the field count a row must have before it can be joined.
enum Column { kTime, kPort, kEvent, kNumber, kParts, kRefs, kResult, kError, kMeaning, kText, kColumns };

// "2/3": place 2 of 3 parts; false for anything else.
bool PlaceOf(const std::string& field, int* part, int* parts) {
    // The trailing %c turns anything after the second number into a third match, so "2/3" passes
    // while "2/3x" and "2/3 " fail; "1/1", "0/2" and "3/2" fail the range checks.
    char end = 0;
    return std::sscanf(field.c_str(), "%d/%d%c", part, parts, &end) == 2 && *parts >= 2 && *part >= 1 &&
           *part <= *parts;
}

// Where the reference stands in a meaning, npos when it names none.
std::size_t ReferenceAt(const std::string& meaning) { return meaning.rfind(jr::kLongMessageReference); }

// The concatenation reference a part's meaning names; -1 when none.
long ReferenceOf(const std::string& meaning) {
    const std::size_t at = ReferenceAt(meaning);
    if (at == std::string::npos) return -1;
    // The digits start right after the marker (sizeof counts its terminator) and must run to the
    // end of the meaning: digits 42 give 42, while 42x or no digits give -1.
    const char* digits = meaning.c_str() + at + sizeof jr::kLongMessageReference - 1;
    char* end = nullptr;
    const long value = std::strtol(digits, &end, 10);
    return end != digits && *end == '\0' && value >= 0 ? value : -1;
}

// Seconds of the service centre's stamp in a result ("unread, stamped
// 2026-12-09 08:30:15 +08:00"), else of the journal's time.
long long WhenOf(const std::vector<std::string>& row) {
    constexpr char kStamped[] = ", stamped ";
    long long ms = 0;
    const std::size_t at = row[kResult].find(kStamped);
    if (at != std::string::npos) {
        // The stamp as a journal time with no milliseconds.
        std::string stamp = row[kResult].substr(at + sizeof kStamped - 1);
        // A stamp with a zone gets .000 inserted after its 19 characters of date and time,
        // matching the journal form with milliseconds; a stamp of 19 characters or fewer is read
        // as UTC.
        if (stamp.size() > 19) stamp.insert(19, ".000");
        else stamp += ".000 +00:00";
        if (InstantOf(stamp, &ms)) return ms / 1000;
    }
    // Without a parsable stamp the row's own time is used, and 0 when that fails too.
    return InstantOf(row[kTime], &ms) ? ms / 1000 : 0;
}

struct Group {
    std::string port, number;
    long reference;
    std::size_t entry;  // in the entries
    long long when;
};

}  // namespace

std::vector<ViewEntry> JoinParts(const std::vector<std::vector<std::string>>& rows) {
    std::vector<ViewEntry> entries;
    std::vector<Group> groups;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::string>& row = rows[i];
        int part = 0, parts = 0;
        // The column count is checked before any field is read, so a short row stays as it is;
        // WhenOf below relies on this.
        const long reference = row.size() == kColumns && row[kEvent] == "received" ? ReferenceOf(row[kMeaning]) : -1;
        if (reference < 0 || !PlaceOf(row[kParts], &part, &parts)) {
            entries.push_back(ViewEntry{i, {}});
            continue;
        }
        const long long when = WhenOf(row);
        // The latest message it may belong to that lacks its place.
        ViewEntry* joined = nullptr;
        // Searching newest group first means that, once a reference has come round, a part joins
        // the latest message it fits.
        for (auto g = groups.rbegin(); g != groups.rend() && joined == nullptr; ++g) {
            ViewEntry& e = entries[g->entry];
            // Requiring the same part count and an empty slot means a duplicate part, or one that
            // disagrees on the count, opens a new message and does not overwrite.
            if (g->port == row[kPort] && g->number == row[kNumber] && g->reference == reference &&
                e.parts.size() == static_cast<std::size_t>(parts) &&
                e.parts[static_cast<std::size_t>(part - 1)] == ViewEntry::kMissing &&
                std::llabs(when - g->when) <= kPartsSpreadSeconds)
                joined = &e;
        }
        if (joined == nullptr) {
            // The entry's line is the first part seen, whatever its place: rows 0 (2/2, ref 7), 1
            // (other) and 2 (1/2, ref 7) give the entries {0, [2, 0]} and {1, {}}.
            groups.push_back(Group{row[kPort], row[kNumber], reference, entries.size(), when});
            entries.push_back(ViewEntry{i, std::vector<std::size_t>(static_cast<std::size_t>(parts), ViewEntry::kMissing)});
            joined = &entries.back();
        }
        joined->parts[static_cast<std::size_t>(part - 1)] = i;
    }
    return entries;
}

std::vector<std::string> JoinedFields(const std::vector<std::vector<std::string>>& rows, const ViewEntry& entry,
                                      Language language) {
    const bool chinese = language == Language::kChinese;
    // The first part's row supplies every field not rebuilt below.
    std::vector<std::string> fields = rows[entry.line];
    const std::size_t parts = entry.parts.size();
    std::size_t present = 0;
    std::string refs, text;
    for (std::size_t k = 0; k < parts; ++k) {
        const std::size_t line = entry.parts[k];
        if (line == ViewEntry::kMissing) {
            char missing[64];
            std::snprintf(missing, sizeof missing, chinese ? "[缺第 %zu 段，共 %zu 段]" : "[part %zu of %zu missing]",
                          k + 1, parts);
            text += missing;
            continue;
        }
        ++present;
        refs += (refs.empty() ? "" : " ") + rows[line][kRefs];
        text += rows[line][kText];
    }
    char count[64];
    // English gives present then total ("2 of 3 parts"); the Chinese form gives total then
    // present.
    if (present == parts)
        std::snprintf(count, sizeof count, chinese ? "%zu 段" : "%zu parts", parts);
    else
        std::snprintf(count, sizeof count, chinese ? "%zu 段中的 %zu 段" : "%zu of %zu parts", chinese ? parts : present,
                      chinese ? present : parts);
    fields[kParts] = count;
    fields[kRefs] = refs;
    // The meaning without the reference, which said only how to join.
    std::string& meaning = fields[kMeaning];
    const std::size_t at = ReferenceAt(meaning);
    // Erases from the marker to the end, together with a "; " just before it; the reference ends
    // the meaning, as ReferenceOf requires.
    if (at != std::string::npos) meaning.erase(at >= 2 && meaning.compare(at - 2, 2, "; ") == 0 ? at - 2 : at);
    fields[kText] = text;
    return fields;
}

}  // namespace vhost
