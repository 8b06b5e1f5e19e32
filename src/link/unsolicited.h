// What the line hears that no running dialogue asked for: the lines a modem
// says unasked (its start-up line, its reports), and the final results of
// commands whose dialogues gave up waiting (owed_answers.h). The link knows
// none of their meanings: the device that knows its modem gives the line a
// table of the lines to watch for and a handler for owed results, and the
// chat engine (and DrainLine) hands each to it as it is read, in the order
// the modem said them. A line inside a listed message is not handed over:
// that is a sender's text, whatever it spells.
#pragma once

#include <cstddef>
#include <cstdint>

#include "at/answer.h"

namespace vantor::link {

struct Line;

// One line watched for: the whole line `text`, or with `prefix` any line
// that starts with it. `handle` gets the table's owner, the line it came
// on, and the line as read (without its CR LF; a line longer than a status
// report's PDU line is cut).
struct UnsolicitedRow {
    const char* text;
    bool prefix;
    void (*handle)(void* owner, Line& line, const char* text, std::size_t length) noexcept;
};

// A final result an earlier dialogue gave up on, as it came: the tag that
// dialogue owed it under (what the result answers, in the device's terms),
// the result, and the lines it came with (each ended by CR LF, the final
// result line last; a long answer keeps its last kOwedLinesSize bytes).
inline constexpr std::size_t kOwedLinesSize = 256;
struct OwedResult {
    std::uint32_t tag = 0;
    at::Verdict result = at::Verdict::kNotYet;
    const char* lines = nullptr;
    std::size_t length = 0;
};

// The rows a device watches for, the handler of owed results, and the owner
// both are called with. Empty by default: nothing is watched, and owed
// results are only traced. A line is handed to the first row it matches.
struct UnsolicitedTable {
    const UnsolicitedRow* rows = nullptr;
    std::size_t count = 0;
    void* owner = nullptr;
    void (*owed)(void* owner, Line& line, const OwedResult& result) noexcept = nullptr;
};

}  // namespace vantor::link
