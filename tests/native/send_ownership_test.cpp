// Every send attempt owns its dialogue: nothing an earlier attempt left on
// the line (a late prompt, the OK to its ESC, a late verdict) is read as a
// later one's answer. Stated as properties of what the host sees against
// what reached the TC35 model, over a grid of timings in virtual time:
// - SReturn 1: every part is at the modem exactly once;
// - SReturn 2: no part is at the modem twice, and none that the journal
//   does not account for: a single message is not at the modem unless the
//   journal says "outcome unknown";
// - a host that sends the same message again after SReturn 2, at once and
//   again 90 s later, never puts a second copy at the modem of a part whose
//   verdict the driver has seen, however late it came;
// - afterwards the line is in step: the next message is listed and the next
//   send arrives once.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "device_fixture.h"
#include "gsm7_hex.h"
#include "journal/recorder.h"
#include "model_talk.h"
#include "modem/modem_model.h"

namespace vantor::test {
namespace {

constexpr char kJournal[] = "C:\\ProgramData\\Vantor\\journal\\journal-2026-01-01.txt";

// The modem's timing in one row of the grid.
struct Timing {
    const char* name;
    double promptLate;         // the prompt's delay, in prompt windows
    modem::EarlyInput early;   // what the modem does with input before a late prompt
    double everyAnswerLate;    // every answer's delay, in prompt windows
    std::uint32_t verdictLateMs;
};

const Timing kTimings[] = {
    {"on time", 0, modem::EarlyInput::kTaken, 0, 0},
    {"prompt late 0.5 window", 0.5, modem::EarlyInput::kTaken, 0, 0},
    {"prompt late 1.5 windows, ESC answered after it", 1.5, modem::EarlyInput::kTaken, 0, 0},
    {"prompt late 3 windows, ESC answered after it", 3, modem::EarlyInput::kTaken, 0, 0},
    {"prompt late 1.5 windows, ESC answered before it", 1.5, modem::EarlyInput::kEscapeEndsCommand, 0, 0},
    {"prompt late 3 windows, ESC answered before it", 3, modem::EarlyInput::kEscapeEndsCommand, 0, 0},
    {"prompt late 1.5 windows, ESC before it lost", 1.5, modem::EarlyInput::kLost, 0, 0},
    {"prompt late 3 windows, ESC before it lost", 3, modem::EarlyInput::kLost, 0, 0},
    {"every answer late 0.5 window", 0, modem::EarlyInput::kTaken, 0.5, 0},
    {"every answer late 1.5 windows", 0, modem::EarlyInput::kTaken, 1.5, 0},
    {"verdict 5 s late", 0, modem::EarlyInput::kTaken, 0, 5000},
    {"every answer late 3 windows", 0, modem::EarlyInput::kTaken, 3, 0},
    {"verdict 61 s late", 0, modem::EarlyInput::kTaken, 0, 61000},
    {"verdict 75 s late", 0, modem::EarlyInput::kTaken, 0, 75000},
    {"verdict 75 s late, every answer late 1.5 windows", 0, modem::EarlyInput::kTaken, 1.5, 75000},
};

// The prompt window of the driver: a second in text mode; in PDU mode 200 ms
// and 500 ms polls past the reply time-out.
std::uint32_t PromptWindow(int format, int timeout) {
    return format != 0 ? (timeout > 1000 ? timeout : 1000) : 200 + 500 * (timeout / 500 + 1);
}

class SendOwnership : public DeviceTest {
protected:
    void TearDown() override {
        DeviceTest::TearDown();
        journal::ForgetModuleState();
    }

    // A fresh modem and driver for one case.
    void Start(int format, int timeout, bool echo) {
        modem.ClosePort();
        os::virt::Reset();
        journal::ForgetModuleState();
        tc35 = modem::Tc35Model();
        tc35.settings().echo = echo;
        tc35.settings().cmgf = format;
        OpenWith(tc35, static_cast<std::int16_t>(timeout));
        modem.MsgFormat = format;
        modem.CodeMod = 0;
        // The driver object lives on from case to case: a listing teaches
        // it the modem's echo, as the host's first polls do.
        if (Write(kOLD) != 1) EXPECT_EQ(Write(kOLD), 1);
    }
    int Send(const std::string& body) {
        Message("13800138000", body, modem.CodeMod);
        const int result = Write(kSEND);
        EXPECT_EQ(result, modem.SReturn == 1 ? 1 : 0);
        return modem.SReturn;
    }
    // Copies of each part of the message with `body` at the modem, by part
    // number (1 for a single message).
    std::map<int, int> Copies(const std::string& body, int parts) const {
        std::map<int, int> copies;
        if (parts == 1) {
            for (const auto& m : tc35.Sent()) copies[1] += m.text == body;
            return copies;
        }
        for (const auto& p : tc35.SentParts()) copies[p.sequence] += 1;
        return copies;
    }
    static int Lines(const std::string& needle) {
        return static_cast<int>(Count(os::virt::FileText(kJournal), needle));
    }
    modem::Tc35Model tc35;
};

std::string Describe(const Timing& t, int format, int parts, int timeout, bool echo, int reSTime) {
    char text[200];
    std::snprintf(text, sizeof text, "%s; %s, %d part(s), reply time-out %d ms, echo %s, ReSTime %d",
                  t.name, format ? "text mode" : "PDU mode", parts, timeout, echo ? "on" : "off",
                  reSTime);
    return text;
}

TEST_F(SendOwnership, NoAnswerServesTwoAttempts) {
    const struct Message {
        int format;
        int parts;
    } messages[] = {{0, 1}, {0, 3}, {1, 1}};
    int runs = 0, sentFirst = 0, unknownFirst = 0, confirmedLate = 0;
    for (const Timing& t : kTimings) {
        for (const Message& m : messages) {
            for (int timeout : {100, 1000, 5000}) {
                for (bool echo : {true, false}) {
                    for (int reSTime : {0, 1, 3}) {
                        const std::string what = Describe(t, m.format, m.parts, timeout, echo, reSTime);
                        SCOPED_TRACE(what);
                        Start(m.format, timeout, echo);
                        modem.ReSTime = static_cast<std::uint8_t>(reSTime);
                        const std::uint32_t window = PromptWindow(m.format, timeout);
                        tc35.faults().prompt_delay_ms = static_cast<std::uint32_t>(t.promptLate * window);
                        tc35.faults().early_input = t.early;
                        tc35.faults().answer_delay_ms = static_cast<std::uint32_t>(t.everyAnswerLate * window);
                        tc35.faults().send_result_delay_ms = t.verdictLateMs;
                        const std::string body =
                            m.parts == 1 ? "PUMP 3 PRESSURE HIGH" : std::string(400, 'p');
                        ++runs;

                        const int first = Send(body);
                        const bool unknown = Lines("\toutcome unknown\t") > 0;
                        sentFirst += first == 1;
                        unknownFirst += unknown;
                        for (auto [part, copies] : Copies(body, m.parts)) {
                            EXPECT_LE(copies, 1) << "part " << part;
                        }
                        if (first == 1) {
                            EXPECT_EQ(Copies(body, m.parts).size(), static_cast<std::size_t>(m.parts));
                        } else if (m.parts == 1 && !unknown) {
                            EXPECT_EQ(Copies(body, 1)[1], 0) << "refused, yet at the modem";
                        }

                        // The host's retries: at once, then 90 s later.
                        int last = first;
                        for (std::uint32_t wait : {0u, 90000u}) {
                            if (last == 1) break;
                            os::Sleep(wait);
                            last = Send(body);
                        }
                        // A part is at the modem twice only when its first
                        // copy's verdict never reached the driver.
                        const bool verdictSeen = Lines(", verdict ") > 0 || Lines("\tsent\t") > 0;
                        for (auto [part, copies] : Copies(body, m.parts)) {
                            const bool twiceAllowed = unknown && !verdictSeen;
                            EXPECT_LE(copies, twiceAllowed ? 2 : 1) << "part " << part;
                        }
                        confirmedLate += Lines("confirmed late before") > 0;
                        if (last == 1)
                            EXPECT_EQ(Copies(body, m.parts).size(), static_cast<std::size_t>(m.parts));

                        // Recovered, once the modem has said what it was
                        // late with: the next message is listed, the next
                        // send arrives once.
                        tc35.faults() = modem::Faults{};
                        os::Sleep(1000 + 3 * window + t.verdictLateMs);
                        const std::size_t sent = tc35.Sent().size();
                        tc35.Deliver(Deliver7("8613900000000", "AFTER"), Now());
                        // Without echo, a command the modem lost (typed
                        // before a late prompt) cannot be told from one it
                        // is late with: the answer it is owed is taken from
                        // the next command, and the host's next poll lists.
                        const bool listed = Write(kNEW) == 1 || (!echo && Write(kNEW) == 1);
                        EXPECT_TRUE(listed);
                        EXPECT_EQ(std::string(modem.MsgNec[0]), "AFTER");
                        EXPECT_EQ(Send("NEXT ALARM"), 1);
                        EXPECT_EQ(tc35.Sent().size(), sent + 1);

                    }
                }
            }
        }
    }
    std::printf("%d cases: %d sent at the first SEND, %d with the outcome unknown, %d confirmed late "
                "on the host's retry\n", runs, sentFirst, unknownFirst, confirmedLate);
}

// The TC35 model, which from the first delivery-report set-up command on
// (AT+CSMS) answers everything `delayMs` late: a modem that answered the
// host's poll and then turned slow.
class SlowFromSetUp : public model_talk::WatchedModel {
public:
    SlowFromSetUp(modem::Tc35Model& modem, std::uint32_t delayMs) : WatchedModel(modem), delayMs_(delayMs) {}

private:
    void Before(const std::uint8_t* bytes, std::size_t length) override {
        if (std::string(reinterpret_cast<const char*>(bytes), length).find("AT+CSMS") != std::string::npos)
            modem_.faults().answer_delay_ms = delayMs_;
    }
    std::uint32_t delayMs_;
};

// The modem turns slow while the end of the host's poll sets it up for
// delivery reports, and stays slow. The set-up, left unfinished, is not
// tried again at the start of the send that follows at once, where its late
// answers would run into the send's own dialogue: the message is at the
// modem at most once, and not at all when the host heard it refused.
TEST_F(SendOwnership, AnUnfinishedSetUpWaitsOutsideTheSend) {
    for (int timeout : {100, 1000}) {
        for (bool echo : {true, false}) {
            for (double late : {1.5, 3.0}) {
                SCOPED_TRACE("reply time-out " + std::to_string(timeout) + " ms, echo " + (echo ? "on" : "off") +
                             ", answers late " + std::to_string(late) + " windows from AT+CSMS on");
                Start(0, timeout, echo);
                // The port opened again: the next answered call sets the modem up.
                SlowFromSetUp slow(tc35, static_cast<std::uint32_t>(late * PromptWindow(0, timeout)));
                Unplug();
                OpenWith(slow, static_cast<std::int16_t>(timeout));
                if (Write(kOLD) != 1) ASSERT_EQ(Write(kOLD), 1);
                ASSERT_GT(tc35.faults().answer_delay_ms, 0u) << "the call's end began the set-up";
                const std::string body = "PUMP 5 PRESSURE HIGH";
                const int result = Send(body);
                const bool unknown = Lines("\toutcome unknown\t") > 0;
                EXPECT_LE(Copies(body, 1)[1], 1);
                if (result != 1 && !unknown) EXPECT_EQ(Copies(body, 1)[1], 0) << "refused, yet at the modem";
                Unplug();
            }
        }
    }
}

}  // namespace
}  // namespace vantor::test
