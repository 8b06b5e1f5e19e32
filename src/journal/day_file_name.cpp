/*
 * Builds and reads back the names of the day files: the prefix, the date as YYYY-MM-DD, a -N for a
 * further file of the day, then the suffix. For a year up to 9999, a month and day in range and a
 * file from 1 to kMostFilesADay, ParseDayFileName gives back the id DayFileName wrote.
 */
#include "journal/day_file_name.h"

#include <cstdio>
#include <cstring>

#include "journal/settings.h"

namespace vantor::journal {

void DayFileName(const DayFileId& id, char (&name)[32]) noexcept {
    // The modulo cuts each part to its field's width, so the name never grows past four or two
    // digits; year 12026 is written 2026.
    const unsigned y = static_cast<unsigned>(id.year) % 10000u;
    const unsigned m = static_cast<unsigned>(id.month) % 100u;
    const unsigned d = static_cast<unsigned>(id.day) % 100u;
    // File 1, or any number below it, gets no -N; a number above 9 keeps only its last digit, so
    // 12 writes -2.
    if (id.file > 1)
        std::snprintf(name, sizeof name, "%s%04u-%02u-%02u-%d%s", kFilePrefix, y, m, d, id.file % 10, kFileSuffix);
    else
        std::snprintf(name, sizeof name, "%s%04u-%02u-%02u%s", kFilePrefix, y, m, d, kFileSuffix);
}

void DayFileName(const os::SystemTime& time, char (&name)[32]) noexcept {
    DayFileName(DayFileId{time.wYear, time.wMonth, time.wDay, 1}, name);
}

bool ParseDayFileName(const char* name, DayFileId* id) noexcept {
    const std::size_t prefix = sizeof kFilePrefix - 1;
    if (std::strncmp(name, kFilePrefix, prefix) != 0) return false;
    const char* d = name + prefix;
    for (int i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        // Positions 4 and 7 of YYYY-MM-DD must be dashes and the other eight digits; a shorter
        // name fails at its NUL, which is neither.
        if (dash ? d[i] != '-' : (d[i] < '0' || d[i] > '9')) return false;
    }
    DayFileId read;
    const char* rest = d + 10;
    // Only -2 to -9 is read as a file number; anything else after the date, -1 included, stays in
    // rest and must then equal the suffix.
    if (rest[0] == '-' && rest[1] >= '2' && rest[1] <= '0' + kMostFilesADay) {
        read.file = rest[1] - '0';
        rest += 2;
    }
    if (std::strcmp(rest, kFileSuffix) != 0) return false;
    read.year = (d[0] - '0') * 1000 + (d[1] - '0') * 100 + (d[2] - '0') * 10 + (d[3] - '0');
    read.month = (d[5] - '0') * 10 + (d[6] - '0');
    read.day = (d[8] - '0') * 10 + (d[9] - '0');
    // The day is checked only against 1 to 31, so a name for 2026-02-31 parses.
    if (read.month < 1 || read.month > 12 || read.day < 1 || read.day > 31) return false;
    *id = read;
    return true;
}

}  // namespace vantor::journal
