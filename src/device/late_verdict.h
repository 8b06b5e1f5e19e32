// What an owed final result answers, as the device tags it on the line
// (link/owed_answers.h), and the verdict on a message read after its send
// had given up waiting for it.
#pragma once

#include <cstdint>

#include "at/answer.h"

namespace vantor {

// The tag of a result nothing waits for (the answer to a set-up command,
// the OK to an ESC): it is paid and dropped.
inline constexpr std::uint32_t kNothingOwed = 0;
// The tag of the verdict on one part of a message that went out: this bit
// and the sender's number for that part.
inline constexpr std::uint32_t kVerdictOwed = 0x80000000u;
constexpr bool IsVerdictTag(std::uint32_t tag) noexcept { return (tag & kVerdictOwed) != 0; }
// The tag of the answer to an AT+CNMA: whether the modem took the
// acknowledgement of a status report.
inline constexpr std::uint32_t kAcknowledgementOwed = 1;

// A send's verdict that came after its dialogue gave up: the part it ends
// (its tag), and what it said.
struct LateVerdict {
    std::uint32_t tag = 0;
    bool sent = false;   // "+CMGS: <mr>" and OK; else refused
    int reference = -1;  // <mr>, -1 when none
    at::Refusal refusal; // what a refusal said
};

}  // namespace vantor
