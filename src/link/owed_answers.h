// The answers the line still owes. The modem answers the commands it hears in
// order, each with one final result (ITU-T V.25ter 5.7.1; AT+CMGS with its
// verdict, 3GPP TS 27.005 3.5.1). A dialogue that stops waiting before its
// final result has come leaves that result owed, under a tag that says what
// it answers: until it has come, the first final result read is the owed
// one, not the answer of whatever the driver wrote since. When it comes,
// its lines go with its tag to the device's handler (unsolicited.h): the
// link reads no meaning into them.
#pragma once

#include <cstdint>

#include "at/answer.h"
#include "link/unsolicited.h"

namespace vantor::link {

struct Line;

// An owed message verdict gives way after this long (a network that never
// answers), an ordinary owed result after the answer limit of its command.
inline constexpr std::uint32_t kOwedVerdictLimitMs = 10 * 60 * 1000;

// At most this many results are owed at once.
inline constexpr int kMostOwed = 8;

struct OwedAnswers {
    // The tags of the final results still to come, oldest first.
    std::uint32_t tags[kMostOwed] = {};
    std::uint32_t limits[kMostOwed] = {};  // how long each is waited for
    std::uint8_t results = 0;
    std::uint32_t since = 0;    // tick count when the last one was given up
    bool heard = false;         // an owed result came since the last was given up
    bool prompted = false;      // the last thing said is a "> " prompt: an AT+CMGS
                                // given up on waits for its message
    at::LineSplitter lines;
    char text[kOwedLinesSize] = {};  // the lines of the oldest result so far
    std::size_t textLength = 0;
};

// The dialogue gave up on its command's final result: it is owed under
// `tag`, and waited for `limitMs` (kOwedVerdictLimitMs for the verdict on a
// message that went out). False when it is not counted: a modem that has
// said nothing since the last result was given up may not have heard this
// command, and a count it never pays would take the answers of the
// commands after it.
bool Owe(Line& line, std::uint32_t tag, std::uint32_t limitMs) noexcept;

// The modem has shown that it is past everything owed (it echoed a later
// command, or restarted), or the line leads to another modem now: nothing
// more is owed.
void Forgive(Line& line) noexcept;

// True while the result owed under `tag` has not come.
bool Owes(const Line& line, std::uint32_t tag) noexcept;

// Reads the first `n` bytes that came as far as they pay what is owed, and
// returns how many of them did (all of them while something is still owed
// at their end). Each result that comes goes to the line's handler.
std::uint32_t PayOwed(Line& line, const std::uint8_t* bytes, std::uint32_t n) noexcept;

}  // namespace vantor::link
