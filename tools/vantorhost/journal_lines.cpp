/*
 * Turns the driver's journal day files into lines the viewer can order. FieldsOf splits a line at
 * its tabs, and InstantOf reads its first field as a UTC millisecond count, using DaysSince2000
 * for the date part. MergedByTime repeatedly takes the earliest pending line among a day's files.
 * A line whose time cannot be read inherits the last time read in its own file, so it stays behind
 * its predecessor.
 */
#include "journal_lines.h"

#include <cstdio>

namespace vhost {

// Worked example for 2000-01-01: y=1999, era=4, yoe=399, doy=306, doe=146037,
// 4*146097+146037=730425; subtracting 719468 gives 10957, the days from 1970 to 2000, and the last
// subtraction brings it to 0.
long long DaysSince2000(int year, int month, int day) {
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<long long>(era) * 146097 + doe - 719468 - 10957;
}

// A line with no tab gives one field, and an empty line gives one empty field, so the result is
// never empty and [0] is always valid. A trailing tab yields an empty last field.
std::vector<std::string> FieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

bool InstantOf(const std::string& time, long long* ms) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, milli = 0, zh = 0, zm = 0;
    char sign = 0;
    if (std::sscanf(time.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d %c%2d:%2d", &y, &mo, &d, &h, &mi, &s, &milli, &sign,
                    &zh, &zm) != 10 ||
        (sign != '+' && sign != '-') || mo < 1 || mo > 12 || d < 1 || d > 31)
        return false;
    const long long zone = (sign == '-' ? -1 : 1) * (zh * 60LL + zm);
    const long long minutes = DaysSince2000(y, mo, d) * 1440 + h * 60LL + mi - zone;
    *ms = (minutes * 60 + s) * 1000 + milli;
    return true;
}

std::vector<std::string> MergedByTime(const std::vector<std::vector<std::string>>& files) {
    std::vector<std::string> merged;
    std::vector<std::size_t> next(files.size(), 0);
    // Each file's time so far: a line without one takes its predecessor's.
    std::vector<long long> at(files.size(), -(1LL << 62));
    for (;;) {
        int pick = -1;
        long long earliest = 0;
        for (std::size_t f = 0; f < files.size(); ++f) {
            if (next[f] >= files[f].size()) continue;
            long long t = at[f];
            // When the field is unreadable, InstantOf leaves t untouched, so t keeps the file's
            // last known time.
            InstantOf(FieldsOf(files[f][next[f]])[0], &t);
            // The strict < keeps the lower-numbered file on ties.
            if (pick < 0 || t < earliest) {
                pick = static_cast<int>(f);
                earliest = t;
            }
        }
        if (pick < 0) return merged;
        at[static_cast<std::size_t>(pick)] = earliest;
        merged.push_back(files[static_cast<std::size_t>(pick)][next[static_cast<std::size_t>(pick)]++]);
    }
}

}  // namespace vhost
