// vantorhost journal: where the driver's journal goes, and its entries.
//
//   vantorhost journal [--days N] [--parts]  the last N days' entries (1: today),
//                                          each sent message with its delivery, a
//                                          long received message as one entry
//   vantorhost journal --undelivered MIN   the messages with no final report on
//                                          every part MIN minutes after sending
//   vantorhost journal --folder PATH       journal into PATH (administrator)
//   vantorhost journal --off | --on        no journal | the default folder again
//   vantorhost journal --keep-days N --keep-mb N   the bounds (0: the default)
//   vantorhost journal --export csv|json [--days N]   the same rows for programs
#pragma once

#include <string>
#include <vector>

#include "detect_report.h"

namespace vhost {

// Every form of the command with its options, one a line (UTF-8).
std::string JournalUsage(Language language);

// Runs the command with the arguments after "journal"; returns the exit
// status: 0 done, 1 the registry could not be written or read, 2 bad usage.
int RunJournal(const std::vector<std::string>& args);

}  // namespace vhost
