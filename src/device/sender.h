// Sending a message: the AT+CMGS dialogue of both modes, the one retry rule,
// and what the sender remembers of messages a send did not settle:
//   the unfinished message  the last one a send could not finish, which the
//                           host's retry goes on with;
//   the owed verdicts       each part whose Ctrl-Z went out and whose verdict
//                           the line still owes, under a tag of its own;
//   the confirmed late      each message whose last verdict came after the
//                           host had been told it was not confirmed: the
//                           host's first SEND of it within the retry window
//                           is its retry, absorbed without a second copy.
//
// State: changed by the sends, and by the late verdicts the device's
// dispatch (device/modem_events.h) hands over as they are read, each
// credited to the message and part whose Ctrl-Z it ends, whatever is being
// sent then. A text-mode send may ask the format keeper to put text mode
// back. Between two attempts the device runs its interlude (acknowledging
// status reports).
#pragma once

#include <cstdint>

#include "at/answer.h"
#include "device/format_keeper.h"
#include "device/late_verdict.h"
#include "device/outgoing.h"
#include "device/unfinished_send.h"
#include "journal/recorder.h"
#include "journal/send_outcome.h"
#include "link/serial_port.h"

namespace vantor {

// What a send came to. kSendUnknown: a message went out (its Ctrl-Z was
// written) and no final result came within the send-result limit; it may
// have been delivered, so it is not sent again.
enum SendResult : int { kSendFailed = 0, kSendDone = 1, kSendUnknown = 2 };

// How long the final result of a message that went out is awaited, whatever
// the reply time-out: networks often take seconds to confirm.
inline constexpr std::uint32_t kSendResultLimitMs = 60000;

// The SendResult of an outcome.
inline int SendResultOf(const journal::SendOutcome& o) noexcept {
    return o.result == journal::SendOutcome::Result::kSent      ? kSendDone
           : o.result == journal::SendOutcome::Result::kUnknown ? kSendUnknown
                                                                : kSendFailed;
}

// What the device runs between two attempts of a send.
struct Interlude {
    void (*run)(void* owner) noexcept = nullptr;
    void* owner = nullptr;
};

// A part of a message whose send has ended, confirmed by a late verdict:
// for the status reports to come.
struct ConfirmedPart {
    const MessageId* message = nullptr;
    int part = 1;  // from 1
    int reference = -1;
    std::uint32_t sentAt = 0;  // tick count of its Ctrl-Z
};

class Sender {
public:
    Sender(link::Line& line, journal::Recorder& journal, FormatKeeper& format, Interlude interlude) noexcept
        : line_(line), journal_(journal), format_(format), interlude_(interlude) {}

    // The message in PDU mode, split into parts when it does not fit one;
    // each part gets up to `attemptsPerPart` attempts while it is refused.
    journal::SendOutcome SendPdu(const Outgoing& message, int attemptsPerPart) noexcept;
    // The message in text mode, with up to `attempts` attempts while it is
    // refused.
    journal::SendOutcome SendText(const Outgoing& message, int attempts) noexcept;

    // A verdict read after its dialogue gave up on it, as it is read:
    // journaled against the message and part whose Ctrl-Z it ends. A send
    // of that message in progress takes a confirmed part into its own
    // outcome (and writes no second copy of it); otherwise the confirmed
    // part goes to *part (valid until the next send) and true is returned.
    bool TakeVerdict(const LateVerdict& verdict, ConfirmedPart* part) noexcept;

    // The PDU text of part `k` of `message` under `reference` into `pdu`
    // (sms::kPduTextSize bytes); for k < 0 or a message of one part, the
    // whole body as one message, Makecode's PDU with Makecode's trace.
    static int EncodePdu(const Outgoing& message, int k, std::uint8_t reference, char* pdu,
                         std::int32_t* count) noexcept;

private:
    // What one AT+CMGS dialogue puts on the line: the command line with its
    // CR, and the message (part `part` of the message being sent, from 0)
    // ended by its Ctrl-Z.
    struct Submission {
        const char* command;
        int commandLength;
        const char* message;
        int messageLength;
        std::uint32_t promptWindowMs;  // the least silence the prompt is awaited
        int part;
    };
    // What one attempt came to: a SendResult, and for a refusal what the
    // modem said, or that the message could not be put to the modem at all.
    struct Attempt {
        int result = kSendFailed;
        at::Refusal refusal;
        bool unsendable = false;
        bool refusedAtPrompt = false;
        int reference = -1;  // the message reference of +CMGS: <mr>, once sent
    };
    // A part whose verdict the line owes under `tag` (0: a free entry).
    struct OwedPart {
        std::uint32_t tag = 0;
        int part = 0;              // from 0
        std::uint32_t ctrlZAt = 0;  // tick count when its Ctrl-Z went out
        MessageId message;
    };
    // A message confirmed late whose retry is still to come (parts 0: none).
    struct ConfirmedLate {
        std::uint32_t since = 0;
        MessageId message;
    };
    static constexpr int kMostOwedParts = 4;
    static constexpr int kMostConfirmedLate = 4;
    static constexpr int kNoReference = -2;  // in late_: no late verdict confirmed the part

    // The one retry rule over parts [first, parts); `attempt(k)` makes one
    // attempt of part k. *confirmed counts the parts before the first that
    // was not.
    template <typename MakeAttempt>
    int SendParts(int first, int parts, int attempts, std::uint32_t pauseMs, MakeAttempt attempt,
                  int* confirmed, journal::SendOutcome& outcome) noexcept;
    // A message of `parts` parts: the host's retry of a message confirmed
    // late is absorbed, the retry of the unfinished one goes on from its
    // first part not confirmed, any other starts afresh; what is not
    // finished is remembered. `attempt(k, reference)` makes one attempt of
    // part k.
    template <typename MakeAttempt>
    journal::SendOutcome SendMessage(const Outgoing& message, int parts, int attempts,
                                     std::uint32_t pauseMs, MakeAttempt attempt) noexcept;
    Attempt Submit(const Submission& submission) noexcept;
    Attempt SubmitPdu(char* pdu, std::int32_t count, int part) noexcept;
    Attempt SubmitText(const Outgoing& message) noexcept;
    // Leaves a message input the modem may still hold or give after an
    // attempt stopped waiting for it, and awaits the command's end.
    void LeaveInput(std::uint32_t windowMs) noexcept;

    // Part `part` of the message being sent went out and its verdict is
    // owed: remembered under a new tag, 0 when the line does not count it.
    std::uint32_t OweVerdict(int part) noexcept;
    // Some part's verdict is still owed on the line.
    bool VerdictOwed() const noexcept;
    // `message` was confirmed late: the host's next SEND of it is its retry.
    void RememberConfirmedLate(const MessageId& message) noexcept;
    // The host's retry of a message confirmed late: true, and forgotten.
    bool AbsorbRetry(const Outgoing& message, int parts) noexcept;

    link::Line& line_;
    journal::Recorder& journal_;
    FormatKeeper& format_;
    Interlude interlude_;
    UnfinishedSend unfinished_;
    OwedPart owed_[kMostOwedParts];
    ConfirmedLate confirmedLate_[kMostConfirmedLate];
    std::uint32_t nextTag_ = 0;
    std::uint32_t ctrlZAt_ = 0;      // tick count of the last message's Ctrl-Z
    std::uint32_t lastOwedTag_ = 0;  // the tag of the last verdict owed
    unsigned verdictsRead_ = 0;
    // The message being sent, and the reference a late verdict read during
    // its send gave each of its parts (kNoReference: none).
    MessageId current_;
    bool sending_ = false;
    int late_[sms::kMaxParts] = {};
};

}  // namespace vantor
