// Sequences of alarms, each verdict credited to its own: seeded random runs
// of three alarms sent, retried and re-triggered, with polls and waits in
// between, against the TC35 model whose verdicts, prompts and answers come
// late or on time from step to step, with one attempt or two, in both formats, echo on and off, and
// a busy modem that loses or queues what is typed while it waits for the
// network. After each run every owed verdict has come and been read; then
// what the host heard, what the journal says and what reached the model must
// agree:
// - a SEND writes at most one copy, and only of its own message;
// - SReturn 1: its copy is at the modem and the journal's "ok" names that
//   copy's reference, or it wrote nothing and the journal shows it absorbed
//   by a late verdict on the same message not absorbed before;
// - SReturn 2 with a copy written: the journal says "outcome unknown";
// - every verdict journaled as "sent" names a copy of its own message at the
//   modem, each copy's verdict is journaled once, and every copy's is;
// - when the driver has read the verdict on a message's copy before or
//   during the host's next SEND of that message, that SEND writes no copy;
// - the line is in step: the host's next poll answers.
#include <cstdio>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "journal_rows.h"
#include "model_session.h"

namespace vantor::test {
namespace {

const std::string kTexts[] = {"Pump 1 pressure high", "Tank 2 level low", "Door 3 open"};

constexpr char kAbsorbed[] = "ok, confirmed late before: not sent again";
constexpr char kLateSent[] = "sent, verdict ";

// The modem's timing apart from its verdicts: the prompt and every answer,
// as multiples of the driver's prompt window (reply time-out 1000 ms).
struct Timing {
    const char* name;
    std::uint32_t promptLateMs;
    modem::EarlyInput early;
    std::uint32_t everyAnswerLateMs;
};
const Timing kTimings[] = {
    {"on time", 0, modem::EarlyInput::kTaken, 0},
    {"prompt late 1.5 windows", 1500, modem::EarlyInput::kTaken, 0},
    {"prompt late 3 windows, ESC before it lost", 3000, modem::EarlyInput::kLost, 0},
    {"every answer late 1.5 windows", 0, modem::EarlyInput::kTaken, 1500},
};
// How late a copy's verdict comes: on time, late within the send, half a
// second and seconds past the minute the driver waits, a network that
// answers after other alarms were sent.
const std::uint32_t kVerdictDelays[] = {0, 5000, 60500, 61000, 75000, 150000};

// One SEND of a run: what the host heard and what it did at the modem.
struct SendStep {
    int message;
    int result;
    std::size_t copiesBefore, copiesAfter;  // the model's accepted messages
};

class AlarmSequences : public ModelSessionTest {
protected:
    void Start(int format, bool echo, modem::BusyInput busy) {
        // A fresh driver object per run, as a host makes one: the memory of
        // an object from an earlier run is timed by a clock that starts again.
        modem.ClosePort();
        modem.~CGsmModem();
        new (&modem) CGsmModem();
        os::virt::Reset();
        journal::ForgetModuleState();
        tc35 = modem::Tc35Model();
        tc35.settings().echo = echo;
        tc35.settings().cmgf = format;
        tc35.faults().busy_input = busy;
        OpenWith(tc35, 1000);
        modem.MsgFormat = format;
        modem.CodeMod = 0;
        modem.ReSTime = 0;
        if (ReadAt() != 1) EXPECT_EQ(ReadAt(), 1);
    }

    // One random run of `steps` host actions.
    std::vector<SendStep> Run(std::mt19937& random, int steps) {
        std::vector<SendStep> sends;
        int lastFailed = -1;
        for (int i = 0; i < steps; ++i) {
            const Timing& t = kTimings[random() % std::size(kTimings)];
            tc35.faults().prompt_delay_ms = t.promptLateMs;
            tc35.faults().early_input = t.early;
            tc35.faults().answer_delay_ms = t.everyAnswerLateMs;
            tc35.faults().send_result_delay_ms = kVerdictDelays[random() % std::size(kVerdictDelays)];
            if (random() % 6 == 0) tc35.FailCommand("CMGS", 42, 1);
            modem.ReSTime = random() % 3 == 0 ? 1 : 0;
            const unsigned action = random() % 10;
            if (action < 5 || (action < 7 && lastFailed < 0)) {
                sends.push_back(Send(static_cast<int>(random() % std::size(kTexts))));
            } else if (action < 7) {
                sends.push_back(Send(lastFailed));  // the host's retry
            } else if (action < 9) {
                os::Sleep(random() % 2 ? 20000 + random() % 40000 : 120000 + random() % 120000);
            } else {
                ReadAt();  // the host's poll
            }
            if (!sends.empty() && sends.back().result != 1) lastFailed = sends.back().message;
            else if (!sends.empty() && sends.back().message == lastFailed) lastFailed = -1;
        }
        // Everything owed comes and is read.
        tc35.faults() = modem::Faults{};
        tc35.ClearFailures();
        os::Sleep(200000);
        // In step again: the host's poll, or without echo its next one,
        // answers.
        if (ReadAt() != 1) EXPECT_EQ(ReadAt(), 1) << "the line is out of step after the run";
        return sends;
    }

    SendStep Send(int message) {
        SendStep s{message, 0, tc35.Sent().size(), 0};
        s.result = SendAlarm(kTexts[message]);
        s.copiesAfter = tc35.Sent().size();
        journalAfter_.push_back(Events().size());
        return s;
    }

    // Checks the run's properties; `sends` in order.
    void Check(const std::vector<SendStep>& sends) {
        const std::vector<Row> rows = Events();
        const auto& sent = tc35.Sent();
        // Where in the journal each copy's verdict is, by text and reference.
        std::map<std::pair<std::string, std::string>, std::size_t> verdictRow;
        std::map<std::string, int> credit;  // late verdicts not yet absorbed
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& f = rows[i];
            if (f[kEvent] != "sent") continue;
            const std::string& text = f[kText];
            if (f[kResult] == kAbsorbed) {
                EXPECT_GT(credit[text], 0) << "absorbed without a late verdict: row " << i << ", " << text << ";";
                --credit[text];
                continue;
            }
            bool atModem = false;
            for (const auto& m : sent) atModem |= m.text == text && std::to_string(m.reference) == f[kRefs];
            EXPECT_TRUE(atModem) << "row " << i << ": " << text << " confirmed by reference " << f[kRefs]
                                 << ", no copy of it has that reference";
            EXPECT_TRUE(verdictRow.emplace(std::make_pair(text, f[kRefs]), i).second)
                << "row " << i << ": the verdict on one copy journaled twice";
            if (f[kResult].rfind(kLateSent, 0) == 0) ++credit[text];
        }
        for (const auto& m : sent)
            EXPECT_TRUE(verdictRow.count({m.text, std::to_string(m.reference)}))
                << m.text << " reference " << m.reference << " at the modem, its verdict not journaled";

        std::map<int, std::size_t> previous;  // each message's last SEND, by index
        for (std::size_t k = 0; k < sends.size(); ++k) {
            const SendStep& s = sends[k];
            const std::string& text = kTexts[s.message];
            SCOPED_TRACE("SEND " + std::to_string(k) + " of \"" + text + "\"");
            const std::size_t written = s.copiesAfter - s.copiesBefore;
            EXPECT_LE(written, 1u);
            for (std::size_t c = s.copiesBefore; c < s.copiesAfter; ++c) EXPECT_EQ(sent[c].text, text);
            const std::size_t from = k == 0 ? 0 : journalAfter_[k - 1];
            std::string own;  // what the journal says of this SEND
            for (std::size_t i = from; i < journalAfter_[k] && i < rows.size(); ++i) {
                const Row& f = rows[i];
                if (f[kText] != text || f[kResult].rfind(kLateSent, 0) == 0 ||
                    f[kResult].rfind("refused, verdict", 0) == 0)
                    continue;
                own = f[kEvent] + ": " + f[kResult] + " " + f[kRefs];
                if (s.result == 1 && written == 1)
                    EXPECT_EQ(f[kRefs], std::to_string(sent[s.copiesBefore].reference));
            }
            if (s.result == 1)
                EXPECT_TRUE(written == 1 ? own.rfind("sent: ok ", 0) == 0
                                         : own.find(kAbsorbed) != std::string::npos)
                    << own;
            else if (written == 1)
                EXPECT_EQ(own.rfind("outcome unknown", 0), 0u) << own;

            // The host's next SEND of a message whose copy's verdict the
            // driver has read by its end writes no second copy.
            const auto p = previous.find(s.message);
            if (p != previous.end()) {
                const SendStep& before = sends[p->second];
                if (before.result != 1 && before.copiesAfter > before.copiesBefore) {
                    const auto v = verdictRow.find({text, std::to_string(sent[before.copiesBefore].reference)});
                    if (v != verdictRow.end() && v->second < journalAfter_[k]) EXPECT_EQ(written, 0u);
                }
            }
            previous[s.message] = k;
        }
    }

    std::vector<std::size_t> journalAfter_;  // the journal's rows after each SEND
};

TEST_F(AlarmSequences, EachVerdictIsCreditedToItsOwnAlarm) {
    int runs = 0, sends = 0, absorbed = 0, late = 0;
    for (int format : {0, 1}) {
        for (bool echo : {true, false}) {
            for (modem::BusyInput busy : {modem::BusyInput::kLost, modem::BusyInput::kQueued}) {
                for (std::uint32_t seed = 1; seed <= 12; ++seed) {
                    SCOPED_TRACE(std::string(format ? "text mode" : "PDU mode") + ", echo " + (echo ? "on" : "off") +
                                 ", busy input " + (busy == modem::BusyInput::kLost ? "lost" : "queued") +
                                 ", seed " + std::to_string(seed));
                    Start(format, echo, busy);
                    journalAfter_.clear();
                    std::mt19937 random(seed * 7919 + format * 2 + echo * 4 + static_cast<int>(busy) * 8);
                    const std::vector<SendStep> run = Run(random, 12);
                    Check(run);
                    ++runs;
                    sends += static_cast<int>(run.size());
                    for (const Row& f : Events()) {
                        absorbed += f[kResult] == kAbsorbed;
                        late += f[kResult].rfind(kLateSent, 0) == 0;
                    }
                }
            }
        }
    }
    std::printf("%d runs, %d SENDs: %d verdicts read late, %d retries absorbed\n", runs, sends, late, absorbed);
}

}  // namespace
}  // namespace vantor::test
