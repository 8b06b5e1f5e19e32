/*
 * Keeps a queue of final results the modem still owes for commands whose dialogues stopped
 * waiting, and reads incoming bytes against it before the current dialogue sees them. Owe appends
 * a tag and its limit. PayOwed splits the bytes into lines, keeps the oldest answer's lines and,
 * at each final result, hands them to the line's owed handler and shifts the queue. Forgive and
 * the time limit empty the queue.
 */
#include "link/owed_answers.h"

#include <cstring>

#include "diag/trace.h"
#include "link/chat.h"
#include "link/serial_port.h"
#include "os/os.h"

namespace vantor::link {
namespace {

// Empties the queue and its partial text but leaves heard, prompted and since alone, so Owe's
// counting rule still sees the last give-up.
void Clear(OwedAnswers& o) noexcept {
    o.results = 0;
    o.textLength = 0;
    o.lines.Clear();
}

// A line of the oldest owed answer, kept with its CR LF; the last bytes of
// a long answer are what decide it.
void Keep(OwedAnswers& o, const char* text, std::size_t length) noexcept {
    // The oldest kept bytes make room for the line plus CR LF: with S bytes of room, textLength
    // S-3 and a 4-byte line, n is 6 and 3 bytes are dropped.
    const std::size_t n = length + 2 < sizeof o.text ? length + 2 : sizeof o.text;
    if (o.textLength + n > sizeof o.text) {
        const std::size_t drop = o.textLength + n - sizeof o.text;
        std::memmove(o.text, o.text + drop, o.textLength - drop);
        o.textLength -= drop;
    }
    std::memcpy(o.text + o.textLength, text, n - 2);
    o.text[o.textLength + n - 2] = '\r';
    o.text[o.textLength + n - 1] = '\n';
    o.textLength += n;
}

}  // namespace

bool Owe(Line& line, std::uint32_t tag, std::uint32_t limitMs) noexcept {
    OwedAnswers& o = line.Owed;
    if (o.results == 0) Clear(o);
    // The first owed result always counts; a later one counts only if a result was paid since the
    // last give-up and the queue has room. Otherwise the tag is not kept, yet since still
    // restarts.
    const bool counted = o.results == 0 || (o.heard && o.results < kMostOwed);
    if (counted) {
        o.tags[o.results] = tag;
        o.limits[o.results] = limitMs;
        ++o.results;
    }
    o.heard = false;
    o.since = os::GetTickCount();
    return counted;
}

void Forgive(Line& line) noexcept {
    if (line.Owed.results == 0) return;
    Trace("%u owed answer(s) forgiven: the modem has moved on\n", static_cast<unsigned>(line.Owed.results));
    Clear(line.Owed);
}

bool Owes(const Line& line, std::uint32_t tag) noexcept {
    for (int i = 0; i < line.Owed.results; ++i)
        if (line.Owed.tags[i] == tag) return true;
    return false;
}

std::uint32_t PayOwed(Line& line, const std::uint8_t* bytes, std::uint32_t n) noexcept {
    OwedAnswers& o = line.Owed;
    if (o.results == 0) return 0;
    // Unsigned subtraction keeps the elapsed time right across a tick-count wrap; the oldest
    // result's limit runs from the latest Owe, not from its own.
    if (static_cast<std::uint32_t>(os::GetTickCount() - o.since) >= o.limits[0]) {
        Trace("%u owed answer(s) given up after %u s\n", static_cast<unsigned>(o.results),
              static_cast<unsigned>(o.limits[0] / 1000));
        Clear(o);
        return 0;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        if (bytes[i] == '>') o.prompted = true;
        if (!o.lines.Step(static_cast<char>(bytes[i]))) continue;
        o.prompted = false;
        const char* text = o.lines.Text();
        const std::size_t length = o.lines.Length();
        if (length > 0) Keep(o, text, length);
        const at::Verdict result = o.lines.Result();
        if (result == at::Verdict::kNotYet) continue;
        // paid points into o.text; zeroing textLength leaves those bytes intact until the next
        // Keep, which comes only after the handler returns.
        const OwedResult paid{o.tags[0], result, o.text, o.textLength};
        TraceBytes("Owed result: ", reinterpret_cast<const std::uint8_t*>(o.text), o.textLength);
        o.textLength = 0;
        --o.results;
        std::memmove(o.tags, o.tags + 1, sizeof o.tags[0] * o.results);
        std::memmove(o.limits, o.limits + 1, sizeof o.limits[0] * o.results);
        o.heard = true;
        // The handler may read the result's lines until it returns.
        if (line.Unsolicited.owed != nullptr) line.Unsolicited.owed(line.Unsolicited.owner, line, paid);
        if (o.results == 0) {
            o.prompted = false;
            // Bytes after the last owed result belong to the current dialogue, so only i + 1 of
            // them are claimed.
            return i + 1;
        }
    }
    return n;
}

}  // namespace vantor::link
