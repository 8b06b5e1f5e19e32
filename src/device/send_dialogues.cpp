// Sending a message: the one AT+CMGS dialogue of both modes (3GPP TS 27.005
// 3.5.1 text mode, 4.3 PDU mode), the messages it carries (an SMS-SUBMIT PDU,
// its parts, or a text-mode body), and the one retry rule for all of them.
#include <cstdio>
#include <cstring>

#include "device/concat_reference.h"
#include "device/sender.h"
#include "device/send_refusals.h"
#include "diag/at_errors.h"
#include "diag/trace.h"
#include "link/chat.h"
#include "link/exchange.h"
#include "link/send_answers.h"
#include "os/os.h"
#include "sms/pdu_encode.h"
#include "sms/text_mode.h"

namespace vantor {

namespace {

// The longest SMS-SUBMIT TPDU of TS 23.040 9.2.2.2: first octet, TP-MR,
// 12 octets of TP-DA, TP-PID, TP-DCS, 7 octets of TP-VP, TP-UDL and 140
// octets of user data. A full message to a 13-digit international number
// needs 155.
constexpr int kMaxTpduOctets = 164;
// The pause after an attempt that failed without saying why (silence, or a
// refusal without a known code): PDU mode tries again almost at once, text
// mode gives the modem half a second.
constexpr std::uint32_t kPduRetryPauseMs = 10;
constexpr std::uint32_t kTextRetryPauseMs = 500;
// After a temporary refusal (a congested network, a busy SIM) the pause
// doubles from 1 s up to 8 s. No attempt starts once the send has taken
// kRetryWindowMs: a send call then ends within that window plus one attempt.
constexpr std::uint32_t kFirstBackOffMs = 1000;
constexpr std::uint32_t kLongestBackOffMs = 8000;
constexpr std::uint32_t kRetryWindowMs = 60000;
constexpr char kSendCommand[] = "AT+CMGS=";
// How long a modem may take with the prompt, whatever the host's reply
// time-out. In text mode a second. In PDU mode the modem has always been
// given 200 ms and then polls of 500 ms until one reply time-out has passed:
// the first poll after the time-out still finds the prompt.
constexpr std::uint32_t kTextPromptWindowMs = 1000;
std::uint32_t PduPromptWindowMs(std::int32_t replyTimeout) noexcept {
    const std::uint32_t timeout = replyTimeout < 0 ? 0u : static_cast<std::uint32_t>(replyTimeout);
    return 200 + 500 * (timeout / 500 + 1);
}

// "+CMS ERROR: 42, congestion" and the like, or "no result code".
void RefusalText(const at::Refusal& r, char* out, std::size_t size) noexcept {
    char code[32];
    const char* meaning = nullptr;
    if (!DescribeRefusal(r, code, &meaning)) {
        std::snprintf(out, size, "no result code");
        return;
    }
    std::snprintf(out, size, "%s%s%s", code, meaning != nullptr ? ", " : "", meaning != nullptr ? meaning : "");
}

void TraceUnknownOutcome(int part, int parts) noexcept {
    char where[32] = "";
    if (parts > 1) std::snprintf(where, sizeof where, " part %d/%d", part, parts);
    Trace("Send outcome unknown%s: no final result within %u s of the Ctrl-Z; not sent again\n",
          where, static_cast<unsigned>(kSendResultLimitMs / 1000));
}

}  // namespace

// One AT+CMGS dialogue: the command line, the prompt, the message with its
// Ctrl-Z, the verdict. Each answer is taken as soon as it has come.
Sender::Attempt Sender::Submit(const Submission& s) noexcept {
    std::uint8_t answer[kAnswerSize] = {};
    std::int32_t answerLength = 0;
    const link::Answer kept{answer, &answerLength, link::Overflow::kKeepNewest, 0};
    // The prompt counts only after the command's echo from a modem that
    // echoes (what comes before it is an earlier command's), and after what
    // the line owes earlier dialogues from one that does not. The verdict is
    // looked for in everything after the message: what the modem echoed of
    // the message ends with its Ctrl-Z.
    const link::Pacing pacing = link::Pacing::Prompt(s.promptWindowMs);

    Trace("! IN LinklevelSend 1 nLen=%d!\n", s.commandLength);
    link::Prompt prompt;
    const link::Command command{reinterpret_cast<const std::uint8_t*>(s.command), s.commandLength,
                                "Tx: ", 0};
    const link::Outcome heard = link::Chat(line_, command, prompt, pacing, &kept);
    if (!heard.written) return {};
    if (heard.verdict == at::Verdict::kRefused) {
        link::Send(line_, reinterpret_cast<const std::uint8_t*>(&link::kEsc), 1);
        Attempt refused;
        refused.refusal = prompt.Refused();
        refused.refusedAtPrompt = true;
        return refused;
    }
    if (heard.verdict != at::Verdict::kDone) {
        // The modem may still prompt, late (also one that has not echoed the
        // command yet: its output may be held up behind earlier answers).
        LeaveInput(s.promptWindowMs);
        return {};
    }
    Trace("!LinklevelReceive 1 success ! nLen =%d \n", static_cast<int>(answerLength));
    // The verdict on an earlier copy of this part came in front of the
    // prompt and confirmed it: the input is left, no second copy written.
    if (late_[s.part] != kNoReference) {
        Trace("Part confirmed late by its earlier copy's verdict: not sent again\n");
        LeaveInput(s.promptWindowMs);
        Attempt confirmed;
        confirmed.result = kSendDone;
        confirmed.reference = late_[s.part];
        return confirmed;
    }

    if (!link::Send(line_, reinterpret_cast<const std::uint8_t*>(s.message), s.messageLength)) {
        // Cut short, the message lost its Ctrl-Z and the modem still takes
        // input: leave it, or it swallows the commands that follow.
        LeaveInput(s.promptWindowMs);
        return {};
    }
    ctrlZAt_ = os::GetTickCount();
    Trace("!LinklevelSend 2 Success! nLen=%d \n\n", s.messageLength);

    // The message has gone out: only the modem's own verdict ends the wait.
    link::SendVerdict verdict;
    const at::Verdict result =
        link::Chat(line_, link::Command{}, verdict, link::Pacing::Verdict(kSendResultLimitMs), &kept).verdict;
    if (result == at::Verdict::kDone) {
        Trace("!LinklevelReceive 2 Success! nLen=%d\n", static_cast<int>(answerLength));
        Attempt sent;
        sent.result = kSendDone;
        sent.reference = verdict.Reference();
        return sent;
    }
    Trace("!LinklevelReceive 2 Failure! nLen=%d \n", static_cast<int>(answerLength));
    if (result == at::Verdict::kRefused) return {kSendFailed, verdict.Refused(), false};
    // The verdict may still come: it is owed, and credited to this part
    // whenever it is read.
    lastOwedTag_ = OweVerdict(s.part);
    return {kSendUnknown, {}, false};
}

// ESC leaves the message input (the TC35 acknowledges it with OK; a command
// that was refused meanwhile has ended with its error). That final result is
// awaited for one more prompt window, so that no later dialogue reads it as
// its own: a prompt that comes instead (the modem did not take the ESC before
// it prompted) gets another ESC. What has not come by then stays owed on the
// line, and the next dialogue reads it first.
void Sender::LeaveInput(std::uint32_t windowMs) noexcept {
    constexpr int kMostEscapes = 4;
    // The prompt's window as the prompt had it: never less than the reply
    // time-out.
    const std::uint32_t timeout = line_.ReplyTimeout < 0 ? 0u : static_cast<std::uint32_t>(line_.ReplyTimeout);
    const std::uint32_t limitMs = windowMs > timeout ? windowMs : timeout;
    const std::uint32_t begun = os::GetTickCount();
    const bool verdictOwed = VerdictOwed();
    const unsigned verdictsBefore = verdictsRead_;
    link::AbandonedSend end;
    for (int escapes = 0; escapes < kMostEscapes; ++escapes) {
        const std::uint32_t taken = os::GetTickCount() - begun;
        if (taken >= limitMs) break;
        if (!link::Send(line_, reinterpret_cast<const std::uint8_t*>(&link::kEsc), 1)) return;
        const link::Pacing pacing = link::Pacing::Verdict(limitMs - taken);
        const at::Verdict v = link::Chat(line_, link::Command{}, end, pacing, nullptr).verdict;
        if (v == at::Verdict::kDone) return;
        if (v != at::Verdict::kRefused) break;
    }
    // A message's verdict that came meanwhile shows a modem busy with it,
    // which heard nothing of this attempt.
    if (verdictOwed && verdictsRead_ != verdictsBefore) return;
    Trace("The modem did not end the abandoned send within %u ms: its answer is owed\n",
          static_cast<unsigned>(limitMs));
    link::Owe(line_, kNothingOwed, link::kAnswerLimitMs);
}

std::uint32_t Sender::OweVerdict(int part) noexcept {
    const std::uint32_t tag = kVerdictOwed | (++nextTag_ & ~kVerdictOwed);
    if (!link::Owe(line_, tag, link::kOwedVerdictLimitMs)) return 0;
    // A free entry, else the oldest: a verdict owed that long was given up.
    OwedPart* slot = &owed_[0];
    for (OwedPart& o : owed_) {
        if (o.tag == 0 || !link::Owes(line_, o.tag)) {
            slot = &o;
            break;
        }
        if (o.ctrlZAt - slot->ctrlZAt > 0x80000000u) slot = &o;
    }
    slot->tag = tag;
    slot->part = part;
    slot->ctrlZAt = ctrlZAt_;
    slot->message = current_;
    return tag;
}

bool Sender::VerdictOwed() const noexcept {
    for (const OwedPart& o : owed_)
        if (o.tag != 0 && link::Owes(line_, o.tag)) return true;
    return false;
}

bool Sender::TakeVerdict(const LateVerdict& v, ConfirmedPart* confirmed) noexcept {
    ++verdictsRead_;
    OwedPart* owed = nullptr;
    for (OwedPart& o : owed_)
        if (o.tag != 0 && o.tag == v.tag) owed = &o;
    if (owed == nullptr) return false;
    owed->tag = 0;
    const MessageId& m = owed->message;
    const int part = owed->part;
    const auto seconds = static_cast<unsigned>((os::GetTickCount() - owed->ctrlZAt) / 1000);
    char where[32] = "";
    if (m.parts > 1) std::snprintf(where, sizeof where, " on part %d/%d", part + 1, m.parts);
    Trace("Send verdict%s %u s after the Ctrl-Z: %s\n", where, seconds, v.sent ? "sent" : "refused");
    journal_.LateVerdict(m.tele, m.body, part + 1, m.parts, v.sent, v.reference, v.refusal, seconds);

    // A send of this very message is running (the host's retry): it takes
    // the part into its own outcome.
    if (sending_ && current_.Is(m)) {
        if (v.sent) late_[part] = v.reference;
        return false;
    }
    if (unfinished_.unknown && unfinished_.owedTag == v.tag) {
        unfinished_.unknown = false;
        unfinished_.owedTag = 0;
        if (v.sent) ++unfinished_.confirmed;
    }
    if (!v.sent) return false;
    // Every part before this one was confirmed before it went out: with the
    // last, the whole message is at the modem, and the host, told it was
    // not, retries it once.
    if (part + 1 == m.parts) {
        RememberConfirmedLate(m);
        if (unfinished_.message.Is(m)) unfinished_.resumable = false;
    }
    *confirmed = ConfirmedPart{&m, part + 1, v.reference, owed->ctrlZAt};
    return true;
}

void Sender::RememberConfirmedLate(const MessageId& message) noexcept {
    ConfirmedLate* slot = &confirmedLate_[0];
    for (ConfirmedLate& c : confirmedLate_) {
        if (c.message.parts == 0) {
            slot = &c;
            break;
        }
        if (c.since - slot->since > 0x80000000u) slot = &c;  // else the oldest gives way
    }
    slot->since = os::GetTickCount();
    slot->message = message;
}

bool Sender::AbsorbRetry(const Outgoing& m, int parts) noexcept {
    bool absorbed = false;
    for (ConfirmedLate& c : confirmedLate_) {
        if (c.message.parts == 0) continue;
        const bool current = static_cast<std::uint32_t>(os::GetTickCount() - c.since) < kHostRetryWindowMs;
        const bool retry = current && c.message.Names(m.tele, m.text, m.codeMod, parts);
        // The memory ends with its one retry, or with the window.
        if (retry || !current) c.message.parts = 0;
        if (retry && !absorbed) {
            absorbed = true;
            Trace("Sent before: the modem confirmed this message late; not sent again\n");
        }
    }
    return absorbed;
}

// The one retry rule: each part is tried up to `attempts` times while it is
// refused. A refusal that says no attempt can succeed ends the send at once;
// one that says the network or the SIM is busy is tried again after a pause
// that grows; any other failure after `pauseMs`. No attempt starts once the
// send has taken kRetryWindowMs. One whose outcome is unknown (it went out
// and no verdict came) is not tried again: it may have been delivered, and a
// second copy of an alarm is no safer than a failure report.
template <typename MakeAttempt>
int Sender::SendParts(int first, int parts, int attempts, std::uint32_t pauseMs, MakeAttempt attempt,
                      int* confirmed, journal::SendOutcome& outcome) noexcept {
    if (attempts < 1) attempts = 1;
    const std::uint32_t begun = os::GetTickCount();
    std::uint32_t backOff = kFirstBackOffMs;
    // A part an earlier copy's late verdict confirmed meanwhile is not
    // tried (again): it is confirmed.
    const auto confirmedLate = [&](int k) noexcept {
        if (late_[k] == kNoReference) return false;
        outcome.Confirmed(k + 1, late_[k]);
        return true;
    };
    for (int k = first; k < parts; *confirmed = ++k) {
        for (int n = 1;; ++n) {
            if (confirmedLate(k)) break;
            if (n > 1) outcome.TriedAgain();
            const Attempt a = attempt(k);
            // Status reports read during the attempt are acknowledged now,
            // not when the whole send ends: the modem drops them, and routes
            // no more, once the network's few seconds have passed.
            if (interlude_.run != nullptr) interlude_.run(interlude_.owner);
            if (a.result == kSendDone) {
                outcome.Confirmed(k + 1, a.reference);
                break;
            }
            if (a.result == kSendUnknown) {
                TraceUnknownOutcome(k + 1, parts);
                return kSendUnknown;
            }
            outcome.Refused(k + 1, a.refusal, a.unsendable, a.refusedAtPrompt);
            if (parts > 1)
                Trace("<<<<<<<<<<failure time %d part %d/%d", n, k + 1, parts);
            else
                Trace("<<<<<<<<<<failure time %d", n);
            const RefusalClass c = a.unsendable ? RefusalClass::kPermanent : ClassOf(a.refusal);
            char why[96];
            RefusalText(a.refusal, why, sizeof why);
            if (c == RefusalClass::kPermanent) {
                Trace("Send refused (%s): %s, not tried again\n",
                      a.unsendable ? "the modem cannot take this message" : why, NameOf(c));
                if (confirmedLate(k)) break;
                return kSendFailed;
            }
            std::uint32_t pause = pauseMs;
            if (c == RefusalClass::kTemporary) {
                if (n >= attempts) {
                    if (confirmedLate(k)) break;
                    return kSendFailed;
                }
                pause = backOff;
                backOff = backOff * 2 > kLongestBackOffMs ? kLongestBackOffMs : backOff * 2;
                Trace("Send refused (%s): %s, trying again in %u ms\n", why, NameOf(c),
                      static_cast<unsigned>(pause));
            }
            const std::uint32_t taken = os::GetTickCount() - begun;
            if (n < attempts && taken + pause >= kRetryWindowMs) {
                Trace("Send not tried again: %u s taken, attempts end after %u s\n",
                      static_cast<unsigned>(taken / 1000),
                      static_cast<unsigned>(kRetryWindowMs / 1000));
                if (confirmedLate(k)) break;
                return kSendFailed;
            }
            os::Sleep(pause);
            if (n >= attempts) {
                if (confirmedLate(k)) break;
                return kSendFailed;
            }
        }
    }
    return kSendDone;
}

int Sender::EncodePdu(const Outgoing& m, int k, std::uint8_t reference, char* pdu,
                      std::int32_t* count) noexcept {
    std::memset(pdu, 0, sms::kPduTextSize);
    *count = 0;
    if (k < 0 || m.parts <= 1) {
        // The whole body as one message: Makecode's PDU, traced as Makecode
        // traces it.
        Trace("Message Len=%d\n", m.textLength);
        if (sms::EncodeWhole(m.tele, m.body, pdu, count) == 0) return 0;
        Trace("nLen=%d\n", static_cast<int>(*count));
        Trace("Makecode%s", pdu);
        return 1;
    }
    if (sms::EncodePart(m.tele, m.body, k, reference, pdu, count) == 0) return 0;
    Trace("Sending part %d/%d: %s\n", k + 1, m.parts, pdu);
    return 1;
}

// One PDU-mode attempt for the PDU text `pdu` (`count` characters; one more
// byte of room for the Ctrl-Z).
Sender::Attempt Sender::SubmitPdu(char* pdu, std::int32_t count, int part) noexcept {
    // TPDU length in octets, without the leading SMSC length octet.
    const int n = static_cast<int>(count) / 2 - 1;
    if (n > kMaxTpduOctets) return {kSendFailed, {}, true};

    char command[32] = {};
    Trace("szSEND nLen=%d\n", static_cast<int>(sizeof kSendCommand - 1));
    const int commandLength = std::snprintf(command, sizeof command, "%s%d", kSendCommand, n);
    Trace("bufCMD nLen = %d\n", commandLength);
    // CR alone: below 19200 baud a line feed behind it can be taken into the
    // PDU (the TC35 manual's AT+CMGS notes).
    command[commandLength] = '\r';
    pdu[count] = link::kCtrlZ;
    return Submit({command, commandLength + 1, pdu, count + 1, PduPromptWindowMs(line_.ReplyTimeout), part});
}

journal::SendOutcome Sender::SendPdu(const Outgoing& m, int attemptsPerPart) noexcept {
    char pdu[sms::kPduTextSize] = {};
    std::int32_t count = 0;
    if (m.parts > 1) {
        // A concatenated message: every part must be sendable before the
        // first goes out, so that a refusal cannot leave a message half sent.
        for (int k = 0; k < m.parts; ++k) {
            if (sms::EncodePart(m.tele, m.body, k, 0, pdu, &count) == 0 ||
                static_cast<int>(count) / 2 - 1 > kMaxTpduOctets) {
                Trace("Message of %d parts: part %d cannot be sent\n", m.parts, k + 1);
                unfinished_.resumable = false;
                journal::SendOutcome unsendable;
                unsendable.parts = m.parts;
                return unsendable;
            }
        }
    }
    return SendMessage(m, m.parts > 1 ? m.parts : 1, attemptsPerPart, kPduRetryPauseMs,
                       [&](int k, std::uint8_t reference) noexcept {
        if (EncodePdu(m, k, reference, pdu, &count) == 0) return Attempt{kSendFailed, {}, true};
        return SubmitPdu(pdu, count, k);
    });
}

template <typename MakeAttempt>
journal::SendOutcome Sender::SendMessage(const Outgoing& m, int parts, int attempts,
                                         std::uint32_t pauseMs, MakeAttempt attempt) noexcept {
    journal::SendOutcome outcome;
    outcome.parts = parts;
    // A late verdict waiting on the line may be on this very message: it is
    // read, and credited, before the message is looked at.
    if (VerdictOwed()) link::DrainLine(line_, true);
    if (AbsorbRetry(m, parts)) {
        outcome.alreadySent = true;
        outcome.result = journal::SendOutcome::Result::kSent;
        return outcome;
    }
    int confirmed = 0;
    std::uint8_t reference = 0;
    std::uint32_t owedTag = 0;  // an earlier copy of the first part to send awaits its verdict
    if (unfinished_.RetriedBy(m.tele, m.text, m.codeMod, parts)) {
        owedTag = unfinished_.unknown ? unfinished_.owedTag : 0;
        reference = unfinished_.message.reference;
        confirmed = unfinished_.confirmed;
        if (parts > 1)
            Trace("resuming message of %d parts, reference %d, from part %d\n", parts,
                  static_cast<int>(reference), confirmed + 1);
    } else if (parts > 1) {
        reference = NextConcatReference();
        Trace("Message of %d parts, reference %d\n", parts, static_cast<int>(reference));
    }
    unfinished_.resumable = false;  // whatever this send comes to, it is the last one
    current_.Set(m.tele, m.text, m.codeMod, parts, reference);
    for (int& r : late_) r = kNoReference;
    sending_ = true;
    const int from = confirmed;
    const int result = SendParts(
        confirmed, parts, attempts, pauseMs, [&](int k) noexcept { return attempt(k, reference); },
        &confirmed, outcome);
    sending_ = false;
    // Every part this send confirmed came with its earlier copy's late
    // verdict: nothing was sent again.
    bool written = false;
    for (int k = from; k < confirmed; ++k) written = written || late_[k] == kNoReference;
    if (result == kSendDone && confirmed > from && !written) outcome.alreadySent = true;
    // Not finished: a part was refused, or went out with no verdict (it may
    // have arrived: its verdict is owed and credited whenever it comes; if
    // none has come by the retry, it is sent again, since a phone drops a
    // part it already has under the same reference, but a missing part
    // loses the message). A retry the modem did not hear (it was still busy
    // with the earlier copy) leaves that copy's verdict owed.
    if (result != kSendDone) {
        unfinished_.message = current_;
        unfinished_.resumable = true;
        unfinished_.confirmed = confirmed;
        unfinished_.since = os::GetTickCount();
        unfinished_.owedTag = result == kSendUnknown ? lastOwedTag_
                              : confirmed == from && link::Owes(line_, owedTag) ? owedTag
                                                                                 : 0;
        unfinished_.unknown = unfinished_.owedTag != 0 || result == kSendUnknown;
    }
    outcome.result = result == kSendDone      ? journal::SendOutcome::Result::kSent
                     : result == kSendUnknown ? journal::SendOutcome::Result::kUnknown
                                              : journal::SendOutcome::Result::kNotSent;
    return outcome;
}

// Text mode cannot carry a user data header: one message of at most 160
// bytes. Everything that can be refused is checked before the modem hears of
// it.
Sender::Attempt Sender::SubmitText(const Outgoing& m) noexcept {
    constexpr Attempt kUnsendable{kSendFailed, {}, true};
    if (!sms::IsDialableNumber(m.tele)) return kUnsendable;
    // The modem reads the body in its own alphabet. A character it has no
    // code for cannot go in text mode; Ctrl-Z and ESC, which would end or
    // abandon the input early, are among them.
    sms::TextModeBody body;
    if (!sms::EncodeTextModeBody(m.text, m.textLength, &body)) {
        if (body.missing != 0) {
            char shown[8] = {};
            const int n = os::WideCharToMultiByte(&body.missing, 1, shown, sizeof shown - 1, nullptr);
            shown[n > 0 ? n : 0] = '\0';
            Trace("Text mode cannot carry U+%04X %s (not in the GSM alphabet): PDU mode (CMGF 0) "
                  "carries it\n", static_cast<unsigned>(body.missing), shown);
        }
        return kUnsendable;
    }

    char command[64] = {};
    const int commandLength =
        std::snprintf(command, sizeof command, "%s\"%s\"\r", kSendCommand, m.tele);
    body.line[body.length] = link::kCtrlZ;
    body.line[body.length + 1] = '\r';
    const Submission submission{command, commandLength, body.line, body.length + 2,
                                kTextPromptWindowMs, 0};
    const Attempt a = Submit(submission);
    // Refused instead of the prompt: perhaps a restarted modem, back in PDU
    // mode. Once text mode is back, the message is tried again at once.
    if (a.result == kSendFailed && a.refusedAtPrompt && format_.RestoreTextMode()) return Submit(submission);
    return a;
}

journal::SendOutcome Sender::SendText(const Outgoing& m, int attempts) noexcept {
    return SendMessage(m, 1, attempts, kTextRetryPauseMs,
                       [&](int, std::uint8_t) noexcept { return SubmitText(m); });
}

}  // namespace vantor
