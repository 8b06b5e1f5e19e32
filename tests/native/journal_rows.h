// The journal's day files as a test reads them back: the events of a day,
// split into their fields, each without its text mark.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/line_format.h"
#include "os/virt/virt.h"

namespace vantor::test {

// Virtual time 0 is 2026-01-01 00:00 UTC, 08:00 in the default zone (UTC+8).
inline constexpr char kToday[] = "C:\\ProgramData\\Vantor\\journal\\journal-2026-01-01.txt";
inline constexpr char kHeader[] = "time\tport\tevent\tnumber\tparts\treferences\tresult\terror\tmeaning\ttext";
inline constexpr char kBom[] = "\xEF\xBB\xBF";

enum Column { kTime, kPort, kEvent, kNumber, kParts, kRefs, kResult, kError, kMeaning, kText, kColumns };

using Row = std::vector<std::string>;

inline std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// The events of a day file: every line but the header, split into fields,
// each without its text mark as a reader takes it back. The file must start
// with the byte-order mark and the header and end with a line end; every
// line has all its fields.
inline std::vector<Row> Events(const std::string& path = kToday) {
    const std::string text = os::virt::FileText(path);
    std::vector<Row> events;
    EXPECT_EQ(text.rfind(std::string(kBom) + kHeader + "\r\n", 0), 0u) << path;
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) {
        ADD_FAILURE() << "no line end at the end of " << path;
        return events;
    }
    std::vector<std::string> lines = Split(text.substr(0, text.size() - 2), "\r\n");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        Row f = Split(lines[i], "\t");
        EXPECT_EQ(f.size(), static_cast<std::size_t>(kColumns)) << lines[i];
        for (std::string& field : f)
            if (!field.empty() && field[0] == journal::kTextMark) field.erase(0, 1);
        f.resize(kColumns);
        events.push_back(f);
    }
    return events;
}

inline std::vector<Row> EventsOf(const std::string& kind) {
    std::vector<Row> found;
    for (const Row& f : Events())
        if (f[kEvent] == kind) found.push_back(f);
    return found;
}

}  // namespace vantor::test
