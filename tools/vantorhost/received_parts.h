// The parts of a long received message put together for the journal's
// view. The day files keep one line per part (1/2, 2/2), each with the
// message's concatenation reference in its meaning; the view shows one
// entry per message: the whole text, "2 parts", and a part still missing
// named in its place. Plain C++: the native tests check it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "detect_report.h"

namespace vhost {

// Parts whose service-centre stamps (or, without one, whose journal times)
// lie further apart than this are taken for two messages: a sender's
// reference comes round again after 256 long messages, and the parts of
// one message are submitted together.
inline constexpr long long kPartsSpreadSeconds = 60 * 60;

// One entry of the view: a line as stored (`parts` empty), or a long
// message whose part k is line parts[k - 1] (kMissing: not journaled), shown
// where its first part came.
struct ViewEntry {
    static constexpr std::size_t kMissing = static_cast<std::size_t>(-1);
    std::size_t line = 0;
    std::vector<std::size_t> parts;
};

// The entries of `rows` (each a line's ten fields, without text marks, in
// the order of the journal): every received part with a reference joins
// the message of the same port, sender, reference and number of parts
// within kPartsSpreadSeconds that lacks its place; any other line stays.
std::vector<ViewEntry> JoinParts(const std::vector<std::vector<std::string>>& rows);

// The ten fields of a joined message in `language`: the first part's time,
// port, event, sender and result; "3 parts" (or "2 of 3 parts") for the
// parts, the storage indexes of the parts in order, the meaning without the
// reference, and the texts of the parts in order, "[part 2 of 3 missing]"
// where one is missing.
std::vector<std::string> JoinedFields(const std::vector<std::vector<std::string>>& rows, const ViewEntry& entry,
                                      Language language);

}  // namespace vhost
