// The day files' lines as the viewer takes them: split into their fields,
// their times read, and a day's files (the day's own and the further ones
// the driver wrote when it stopped while the day's file was held) taken
// together in time order. Plain C++: the native tests check it.
#pragma once

#include <string>
#include <vector>

namespace vhost {

// Days since 2000-01-01 of a civil date (H. Hinnant's days_from_civil).
long long DaysSince2000(int year, int month, int day);

// The tab-separated fields of a line, as they are.
std::vector<std::string> FieldsOf(const std::string& line);

// "2026-12-09 03:12:05.123 +08:00" as milliseconds since 2000-01-01 UTC;
// false when the field is no such time.
bool InstantOf(const std::string& time, long long* ms);

// The lines of one day's files, each file's lines in their order, as one
// list: at each step the earliest next line of any file, the earlier file
// first when two are as early. A line whose time cannot be read keeps its
// place behind the line before it in its file.
std::vector<std::string> MergedByTime(const std::vector<std::vector<std::string>>& files);

}  // namespace vhost
