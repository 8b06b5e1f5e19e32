// The names of the journal's day files: journal-YYYY-MM-DD.txt, one a local
// day, and journal-YYYY-MM-DD-2.txt (up to -9) for lines of that day that
// found the day's file held by another program when the driver stopped
// (day_file.h). A reader takes a day's files together, in time order.
#pragma once

#include "os/os.h"

namespace vantor::journal {

// The files a day may have: the day's own (1) and further ones (2 to 9).
inline constexpr int kMostFilesADay = 9;

struct DayFileId {
    int year = 0;
    int month = 0;
    int day = 0;
    int file = 1;  // 1 the day's file, 2 to kMostFilesADay a further one
};

// journal-YYYY-MM-DD.txt for file 1, journal-YYYY-MM-DD-N.txt for file N.
void DayFileName(const DayFileId& id, char (&name)[32]) noexcept;
// The name of file 1 of the day of `time`.
void DayFileName(const os::SystemTime& time, char (&name)[32]) noexcept;

// The day and file a name stands for; false for any other name (case as
// written; a month or day out of range is no day file).
bool ParseDayFileName(const char* name, DayFileId* id) noexcept;

}  // namespace vantor::journal
