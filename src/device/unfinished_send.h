// What the sender remembers of messages beyond one send: which message a
// part belongs to, the last message a send could not finish, and the
// messages confirmed late whose one retry the host is still to make.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/records.h"
#include "os/os.h"
#include "sms/pdu_encode.h"

namespace vantor {

// How long a message that could not be finished, or was confirmed after
// the host heard it was not, waits for the host's retry. Later, the same
// number and text are a new alarm, and a long message is sent whole under a
// new reference: a phone does not keep the parts of an unfinished message
// for long.
inline constexpr std::uint32_t kHostRetryWindowMs = 10 * 60 * 1000;

// A message as the host's retry names it again: its number and body as
// texts (what lies in the registers' bytes after a text's end plays no
// part, nor where the body is split between MsgSend0 and MsgSend1: the same
// texts give the same parts), its coding and part count; and the reference
// that ties its parts together on the phone.
struct MessageId {
    char tele[kTeleSize] = {};
    char body[sms::kBodySize] = {};
    std::uint8_t codeMod = 0;
    int parts = 0;
    std::uint8_t reference = 0;

    void Set(const char* number, const char* text, std::uint8_t coding, int partCount,
             std::uint8_t ref) noexcept {
        std::memset(tele, 0, sizeof tele);
        std::memcpy(tele, number, strnlen(number, sizeof tele - 1));
        std::memset(body, 0, sizeof body);
        std::memcpy(body, text, strnlen(text, sizeof body - 1));
        codeMod = coding;
        parts = partCount;
        reference = ref;
    }
    // The same texts, coding and part count.
    bool Names(const char* number, const char* text, std::uint8_t coding, int partCount) const noexcept {
        return parts != 0 && parts == partCount && codeMod == coding &&
               std::strncmp(tele, number, sizeof tele) == 0 && std::strncmp(body, text, sizeof body) == 0;
    }
    // The same message on the phone: the same texts under the same reference.
    bool Is(const MessageId& other) const noexcept {
        return Names(other.tele, other.body, other.codeMod, other.parts) && reference == other.reference;
    }
};

// The last message a SEND could not finish: the host's retry (the next SEND
// of the same message within the window, before any other send) goes on
// with it from its first part not confirmed, under the same reference, so
// that no part the modem confirmed, even late, reaches the phone twice.
struct UnfinishedSend {
    bool resumable = false;
    int confirmed = 0;         // parts the modem confirmed, in order
    bool unknown = false;      // part `confirmed` went out and its verdict is owed...
    std::uint32_t owedTag = 0; // ...under this tag
    std::uint32_t since = 0;   // tick count when the send that left it ended
    MessageId message;

    // The host's retry of this message.
    bool RetriedBy(const char* number, const char* text, std::uint8_t coding, int partCount) const noexcept {
        return resumable && static_cast<std::uint32_t>(os::GetTickCount() - since) < kHostRetryWindowMs &&
               message.Names(number, text, coding, partCount);
    }
};

}  // namespace vantor
